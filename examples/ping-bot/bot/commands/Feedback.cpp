/*
 * Asks for free text in a modal with one required field, then replies with the size of what was
 * sent. The two handlers share no state and are tied by ids alone: the form's "feedback:form"
 * starts with the component's "feedback:", and the field is created and read back as "what".
 */
#include "Feedback.h"

#include <string>

Module feedbackModule()
{
    Command feedback{"feedback", "Tells the bot's makers what you think", [](Interaction& interaction) {
                         dpp::interaction_modal_response form("feedback:form", "Feedback");
                         form.add_component(dpp::component()
                                                .set_type(dpp::cot_text)
                                                .set_label("What do you think?")
                                                .set_id("what")
                                                .set_text_style(dpp::text_paragraph)
                                                .set_min_length(1)
                                                .set_max_length(1000)
                                                .set_required(true));
                         interaction.showModal(form);
                     }};
    Component submitted{"feedback:", [](Interaction& interaction) {
                            const std::string said = interaction.field("what");
                            interaction.reply(
                                "Thank you: " + std::to_string(said.size()) + " characters noted.", true);
                        }};
    // The empty second list is where rollModule puts its button's handler; a form's handler goes
    // in the third.
    return {{feedback}, {}, {submitted}};
}
