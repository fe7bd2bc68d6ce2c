// Each kind of interaction to the module's handler that takes it, read
// the same whichever way it came, and a handler that throws answered for
// it: with a responder of the test's own in place of Discord.
#include "bot/runner/Routing.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Feeds hand-written interaction JSON through runner::handle and the Interaction accessors, with a
// Recorded taking the place of the network. The Routed fixture registers handlers that note which
// of them ran and under what name, and one that throws, so a route is checked by comparing one
// string; answers reach Recorded, which keeps them in order for counting and inspection. The plain
// Interaction tests build one directly and read it back, or answer it. The last test needs no
// interaction, and checks which gateway intents a module's event handlers lead to.
struct Recorded : Responder {
    std::vector<dpp::json> answers;
    std::vector<std::string> followUps;
    void respond(const Interaction& /*to*/, const dpp::interaction_response& answer) override
    {
        // Kept as the JSON that would be sent, so tests check the numbers of the wire format and
        // not DPP's own fields.
        answers.push_back(dpp::json::parse(answer.build_json()));
    }
    void followUp(const Interaction& /*to*/, const dpp::message& message) override
    {
        followUps.push_back(message.content);
    }
    void editAnswer(const Interaction& /*to*/, const dpp::message& /*message*/) override {}
};

// An interaction as Discord sends it: its type, and its data.
dpp::json interaction(unsigned type, dpp::json data)
{
    return {
        {"id", "6000000000000000001"},
        {"application_id", "1111111111111111111"},
        {"type", type},
        {"token", "itoken1"},
        {"version", 1},
        {"channel_id", "3333333333333333333"},
        {"guild_id", "2222222222222222222"},
        {"member",
         {{"user", {{"id", "4444444444444444444"}, {"username", "tester"}}}, {"roles", dpp::json::array()}}},
        {"data", std::move(data)}};
}

// The handlers made by says() capture this and write to seen, so modules must not be used after
// the fixture is gone.
class Routed : public ::testing::Test
{
protected:
    // Runs the modules' handler for raw; what it was, as the handler saw it.
    std::string route(const dpp::json& raw)
    {
        // Without this a name left by an earlier route would pass for a handler that ran; empty
        // now means none did.
        seen.clear();
        Interaction given(raw, recorded);
        runner::handle(modules, given);
        return seen;
    }

    Handler says(const std::string& what)
    {
        // what is copied, since the reference would dangle by the time the handler runs.
        return [this, what](Interaction& i) { seen = what + ":" + i.name(); };
    }

    void SetUp() override
    {
        Command config{"config", "Settings", says("config")};
        config.complete = says("complete");
        // Built to collide: Greet is both a user and a message menu, roll: is a prefix of
        // roll:again: and also serves modals, and boom sits in the second module, so a lookup must
        // go past the first.
        modules = {
            {{config,
              {"Greet", "", says("user menu"), {}, Command::OnUser},
              {"Greet", "", says("message menu"), {}, Command::OnMessage}},
             {{"roll:", says("roll")}, {"roll:again:", says("again")}},
             {{"roll:", says("modal")}}},
            {{{"boom", "Throws", [](Interaction&) { throw std::runtime_error("a fault of its own"); }}}},
        };
    }

    std::vector<Module> modules;
    std::shared_ptr<Recorded> recorded = std::make_shared<Recorded>();
    std::string seen;
};

TEST_F(Routed, EachKindToItsHandler)
{
    // An option of type 1 is a subcommand, so name() gives the path "config set", while the
    // command is registered as config alone.
    const dpp::json sub = {{"name", "config"},
                           {"type", 1},
                           {"options", {{{"name", "set"}, {"type", 1}, {"options", dpp::json::array()}}}}};
    EXPECT_EQ(route(interaction(2, sub)), "config:config set");
    EXPECT_EQ(route(interaction(4, sub)), "complete:config set");
    EXPECT_EQ(route(interaction(2, {{"name", "Greet"}, {"type", 2}, {"target_id", "45"}})),
              "user menu:Greet");
    EXPECT_EQ(route(interaction(2, {{"name", "Greet"}, {"type", 3}, {"target_id", "89"}})),
              "message menu:Greet");
    // The longest prefix of the custom_id that a module gave.
    EXPECT_EQ(route(interaction(3, {{"custom_id", "roll:6"}, {"component_type", 2}})), "roll:roll:6");
    // Both roll: and roll:again: match here, and the longer one must win though the shorter one is
    // listed first.
    EXPECT_EQ(route(interaction(3, {{"custom_id", "roll:again:6"}, {"component_type", 2}})),
              "again:roll:again:6");
    EXPECT_EQ(route(interaction(5, {{"custom_id", "roll:form"}, {"components", dpp::json::array()}})),
              "modal:roll:form");
    // What no module takes goes nowhere, and is not answered.
    EXPECT_EQ(route(interaction(2, {{"name", "nothing"}, {"type", 1}})), "");
    EXPECT_EQ(route(interaction(3, {{"custom_id", "rol"}, {"component_type", 2}})), "");
    EXPECT_EQ(route(interaction(2, {{"name", "Greet"}, {"type", 1}})), "")
        << "a slash command is not the menu's";
    // answers gathers over all routes of this test, and none of the handlers reached here replies,
    // so one entry would mean that the runner itself answered.
    EXPECT_TRUE(recorded->answers.empty());
}

TEST_F(Routed, AHandlerThatThrowsIsAnsweredForItAndNamedInTheJournal)
{
    testing::internal::CaptureStderr();
    route(interaction(2, {{"name", "boom"}, {"type", 1}}));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the handler of /boom failed: a fault of its own"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    ASSERT_EQ(recorded->answers.size(), 1U);
    EXPECT_EQ(recorded->answers[0]["type"], 4);
    // Masked, so that other flags may be set beside the ephemeral bit.
    EXPECT_EQ(recorded->answers[0]["data"]["flags"].get<int>() & dpp::m_ephemeral, dpp::m_ephemeral);
}

TEST(Interaction, ReadsWhatCameTheSameForEveryKind)
{
    auto recorded = std::make_shared<Recorded>();
    const Interaction command(interaction(2, {{"name", "config"},
                                              {"type", 1},
                                              {"options",
                                               {{{"name", "set"},
                                                 {"type", 1},
                                                 {"options",
                                                  {{{"name", "text"}, {"type", 3}, {"value", "hi"}},
                                                   {{"name", "count"}, {"type", 4}, {"value", 7}},
                                                   {{"name", "on"}, {"type", 5}, {"value", true}},
                                                   {{"name", "who"}, {"type", 6}, {"value", "45"}},
                                                   {{"name", "ratio"}, {"type", 10}, {"value", 0.5}}}}}}}}),
                              recorded);
    // The options lie inside the subcommand set, and option() finds them there; the type number
    // picks the alternative, so that who, sent as a string with type 6, comes out as a snowflake.
    EXPECT_EQ(std::get<std::string>(command.option("text")), "hi");
    EXPECT_EQ(std::get<int64_t>(command.option("count")), 7);
    EXPECT_TRUE(std::get<bool>(command.option("on")));
    EXPECT_EQ(std::get<dpp::snowflake>(command.option("who")), dpp::snowflake(45));
    EXPECT_DOUBLE_EQ(std::get<double>(command.option("ratio")), 0.5);
    // A missing option is a value to test for, not an exception.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(command.option("absent")));
    EXPECT_EQ(command.data().get_issuing_user().id, dpp::snowflake(4444444444444444444ULL));

    const Interaction typing(
        interaction(4, {{"name", "colour"},
                        {"type", 1},
                        {"options", {{{"name", "name"}, {"type", 3}, {"value", "te"}, {"focused", true}}}}}),
        recorded);
    EXPECT_EQ(typing.focused(), "name");
    EXPECT_EQ(typing.typed(), "te");

    const Interaction chosen(
        interaction(3, {{"custom_id", "pick:1"}, {"component_type", 3}, {"values", {"a", "b"}}}), recorded);
    EXPECT_EQ(chosen.values(), (std::vector<std::string>{"a", "b"}));

    // A modal's text inputs are nested in action rows, so field() has to look one level down; an
    // id that was not submitted gives an empty string.
    const Interaction submitted(
        interaction(5, {{"custom_id", "form"},
                        {"components",
                         {{{"type", 1},
                           {"components", {{{"type", 4}, {"custom_id", "what"}, {"value", "Lovely"}}}}}}}}),
        recorded);
    EXPECT_EQ(submitted.field("what"), "Lovely");
    EXPECT_EQ(submitted.field("other"), "");

    const Interaction menu(interaction(2, {{"name", "Greet"}, {"type", 2}, {"target_id", "45"}}), recorded);
    EXPECT_EQ(menu.target(), dpp::snowflake(45));
}

TEST(Interaction, AnsweredOnceThenFollowedUp)
{
    auto recorded = std::make_shared<Recorded>();
    Interaction once(interaction(2, {{"name", "ping"}, {"type", 1}}), recorded);
    // A deferral counts as the one answer, so the reply after it throws before anything reaches
    // the responder, and the count below stays at 1; follow-ups remain allowed.
    once.defer(true);
    EXPECT_THROW(once.reply("again"), std::logic_error);
    once.followUp(dpp::message("later"));
    ASSERT_EQ(recorded->answers.size(), 1U);
    EXPECT_EQ(recorded->answers[0]["type"], 5);
    EXPECT_EQ(recorded->followUps, (std::vector<std::string>{"later"}));
}

TEST(Intents, EachEventAsksForItsOwnAndNoneIsPrivilegedUnasked)
{
    Module none;
    Module messages;
    messages.events.message = [](const dpp::message_create_t&) {};
    Module members;
    members.events.memberJoined = [](const dpp::guild_member_add_t&) {};
    EXPECT_EQ(runner::intentsFor({none}), 0U);
    EXPECT_EQ(runner::intentsFor({messages}),
              static_cast<uint32_t>(dpp::i_guild_messages | dpp::i_direct_messages));
    // Handling messages alone does not ask for their content, which Discord counts as privileged.
    EXPECT_EQ(runner::intentsFor({messages}) & dpp::i_message_content, 0U);
    EXPECT_EQ(runner::privilegedIntents(runner::intentsFor({members})), "GUILD_MEMBERS");
    EXPECT_EQ(runner::privilegedIntents(runner::intentsFor({messages})), "");
}

} // namespace
