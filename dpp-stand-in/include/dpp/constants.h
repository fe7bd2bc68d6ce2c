#pragma once

#include <string>

// Namespace-scope constants: every translation unit that includes the header
// constructs its own copies during static initialisation.
namespace dpp {

const std::string api_host = "discord.com";
const std::string api_path = "/api/v10";
const std::string cdn_host = "cdn.discordapp.com";

} // namespace dpp
