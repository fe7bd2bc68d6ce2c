// The same /ping bot with discord.js 14, the library most bot authors pick
// instead of DPP, for bench/peers: as its guide writes one, with as many
// shards as Discord recommends, stopped on SIGTERM.
import { Client, Events, GatewayIntentBits } from "discord.js";

const client = new Client({ intents: [GatewayIntentBits.Guilds], shards: "auto" });
client.on(Events.InteractionCreate, async (interaction) => {
    if (interaction.isChatInputCommand() && interaction.commandName === "ping") {
        await interaction.reply("Pong!");
    }
});
process.on("SIGTERM", async () => {
    await client.destroy();
    process.exit(0);
});
client.login(process.env.DISCORD_TOKEN);
