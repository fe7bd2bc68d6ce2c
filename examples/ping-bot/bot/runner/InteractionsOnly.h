#pragma once

#include "../http/EndpointSettings.h"
#include "Module.h"

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

namespace runner {

// Where the modules handle no gateway event, and Discord posts the
// interactions: the bot answers them at its endpoint and holds no gateway
// connection, no shard and no identify lock. It registers its commands
// where registers says so, stops on SIGTERM or SIGINT once the requests
// under way are answered (within 5 s), and returns the exit status.
int serveInteractions(const std::string& token, const std::vector<Module>& modules,
                      const http::EndpointSettings& settings, bool registers, const sigset_t& waitedFor);

// Registers the commands and returns: 0 once Discord holds them, EX_CONFIG
// where it refuses them or the token, 1 on a stop or where Discord is out
// of reach past a bound. A deploy's job, run once before its replicas.
int registerCommandsOnly(const std::string& token, const std::vector<Module>& modules,
                         const sigset_t& waitedFor);

// The endpoint beside the gateway, for modules that also handle gateway
// events: answering from start() until the object goes.
class EndpointBeside
{
public:
    EndpointBeside(const std::string& token, const std::vector<Module>& modules,
                   const http::EndpointSettings& settings);
    ~EndpointBeside();
    EndpointBeside(const EndpointBeside&) = delete;
    EndpointBeside& operator=(const EndpointBeside&) = delete;
    // "" once listening, or why it cannot.
    std::string start();

private:
    struct Parts;
    std::unique_ptr<Parts> parts;
};

// Whether any module handles a gateway event.
bool needsGateway(const std::vector<Module>& modules);

} // namespace runner
