#pragma once

#include <dpp/dpp.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class Interaction;

// How an interaction's answers reach Discord: over REST for one that came
// over the gateway, in the HTTP response for one that Discord posted.
class Responder
{
public:
    virtual ~Responder() = default;
    // The first answer: Discord's interaction callback.
    virtual void respond(const Interaction& to, const dpp::interaction_response& answer) = 0;
    virtual void followUp(const Interaction& to, const dpp::message& message) = 0;
    virtual void editAnswer(const Interaction& to, const dpp::message& message) = 0;
};

// An interaction as Discord sent it, whichever way it came, and the means
// to answer it. The first answer is due within 3 s, and only one is
// taken: reply, update, defer, deferUpdate, showModal or suggest, once.
// After it, followUp and editAnswer, for 15 minutes.
class Interaction
{
public:
    // raw: Discord's interaction object (the "d" of INTERACTION_CREATE, or
    // the body posted to the endpoint).
    Interaction(dpp::json raw, std::shared_ptr<Responder> answeredBy);

    // What came. DPP's view of it: who, where, what.
    [[nodiscard]] const dpp::interaction& data() const { return parsed; }
    [[nodiscard]] const dpp::json& raw() const { return json; }
    // 2: a command; 3: a component; 4: autocomplete; 5: a modal submitted.
    [[nodiscard]] unsigned type() const;
    // A command's name with its subcommand's ("config set"); a component's
    // or a modal's custom_id.
    [[nodiscard]] std::string name() const;
    [[nodiscard]] std::string customId() const;
    // An option of the command (of its subcommand, if any): a string, an
    // int64_t, a bool, a double or, for a user, channel, role or
    // attachment, its snowflake; std::monostate where not given.
    [[nodiscard]] dpp::command_value option(const std::string& optionName) const;
    // A select menu's choices.
    [[nodiscard]] std::vector<std::string> values() const;
    // A submitted modal's text input, by its custom_id; "" where absent.
    [[nodiscard]] std::string field(const std::string& inputId) const;
    // Autocomplete: the option the user is typing in, and what is typed.
    [[nodiscard]] std::string focused() const;
    [[nodiscard]] std::string typed() const;
    // A context-menu command's user or message.
    [[nodiscard]] dpp::snowflake target() const;
    // How long ago it came.
    [[nodiscard]] std::chrono::milliseconds age() const;

    // The first answer.
    void reply(const dpp::message& message);
    void reply(const std::string& content, bool ephemeral = false);
    void update(const dpp::message& message); // a component's message, edited
    void defer(bool ephemeral = false);       // "thinking...", then followUp or editAnswer
    void deferUpdate();                       // a component's, nothing shown
    void showModal(const dpp::interaction_modal_response& modal);
    void suggest(const std::vector<dpp::command_option_choice>& choices); // at most 25
    [[nodiscard]] bool answered() const { return first; }

    // After the first.
    void followUp(const dpp::message& message);
    void editAnswer(const dpp::message& message);

private:
    void answer(const dpp::interaction_response& response);
    [[nodiscard]] const dpp::json& options() const; // of the deepest subcommand

    dpp::json json;
    dpp::interaction parsed;
    std::shared_ptr<Responder> responder;
    std::chrono::steady_clock::time_point came = std::chrono::steady_clock::now();
    bool first = false;
};
