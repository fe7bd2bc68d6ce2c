#include "Routing.h"

#include <string>

namespace runner {

void routeInteractions(dpp::cluster& cluster, const std::vector<SlashCommand>& commands)
{
    cluster.on_slashcommand([&commands](const dpp::slashcommand_t& event) {
        for (const SlashCommand& command : commands) {
            if (command.name == event.command.get_command_name()) {
                command.handle(event);
                return;
            }
        }
    });
    const auto clicked = [&commands](const dpp::interaction_create_t& event, const std::string& customId) {
        for (const SlashCommand& command : commands) {
            if (command.click && customId.rfind(command.name + ":", 0) == 0) {
                command.click(event, customId);
                return;
            }
        }
    };
    cluster.on_button_click([clicked](const dpp::button_click_t& event) { clicked(event, event.custom_id); });
    cluster.on_select_click([clicked](const dpp::select_click_t& event) { clicked(event, event.custom_id); });
}

} // namespace runner
