#include "lib/QvNeuron/ns/src/gui/nscommands.h"

#include <utility>

namespace {

std::map<int32_t, NsCommand>& registryOf(NsCommandScope scope)
{
    static std::map<int32_t, NsCommand> registries[2];
    return registries[scope == NsCommandScope::ThreeD ? 1 : 0];
}

NsCommandObserver& commandObserver()
{
    static NsCommandObserver observer;
    return observer;
}

bool inRange(int32_t v, int32_t first, int32_t last) { return v >= first && v <= last; }

} // namespace

bool nsCommandInScope(NsCommandScope scope, int32_t command)
{
    if (inRange(command, kNsMenuCommandFirst, kNsMenuCommandLast))
        return true;
    if (scope != NsCommandScope::Display)
        return false;
    return inRange(command, kNsToolCommandFirst, kNsToolCommandLast) ||
           inRange(command, kNsExportCommandFirst, kNsExportCommandLast);
}

bool nsRegisterCommand(NsCommandScope scope, int32_t command, NsCommand entry)
{
    if (!nsCommandInScope(scope, command) || !entry.run)
        return false;
    registryOf(scope)[command] = std::move(entry);
    return true;
}

bool nsRegisterCommands(NsCommandScope scope, std::initializer_list<int32_t> commands, const NsCommand& entry)
{
    bool all = true;
    for (int32_t c : commands)
        all = nsRegisterCommand(scope, c, entry) && all;
    return all;
}

bool nsRegisterCommand(NsCommandScope scope, int32_t command, const char* owner, NsCommandHandler run)
{
    NsCommand entry;
    entry.run = std::move(run);
    entry.owner = owner ? owner : "";
    return nsRegisterCommand(scope, command, std::move(entry));
}

bool nsUnregisterCommand(NsCommandScope scope, int32_t command) { return registryOf(scope).erase(command) > 0; }

const NsCommand* nsFindCommand(NsCommandScope scope, int32_t command)
{
    const auto& r = registryOf(scope);
    const auto it = r.find(command);
    return it == r.end() ? nullptr : &it->second;
}

std::vector<int32_t> nsRegisteredCommands(NsCommandScope scope)
{
    std::vector<int32_t> out;
    for (const auto& [command, entry] : registryOf(scope))
        out.push_back(command);
    return out;
}

bool nsDispatchCommand(NsCommandScope scope, const NsCommandContext& context)
{
    if (!nsCommandInScope(scope, context.command))
        return false;
    if (commandObserver())
        commandObserver()(scope, context);
    const NsCommand* entry = nsFindCommand(scope, context.command);
    if (!entry || !entry->run)
        return false;
    // A copy: the handler may replace or remove its own entry while it runs.
    const NsCommandHandler run = entry->run;
    run(context);
    return true;
}

std::optional<bool> nsCommandChecked(NsCommandScope scope, const NsCommandContext& context)
{
    const NsCommand* entry = nsFindCommand(scope, context.command);
    if (!entry || !entry->checked)
        return std::nullopt;
    return entry->checked(context);
}

bool nsCommandEnabled(NsCommandScope scope, const NsCommandContext& context)
{
    const NsCommand* entry = nsFindCommand(scope, context.command);
    return !entry || !entry->enabled || entry->enabled(context);
}

NsCommandObserver nsSetCommandObserver(NsCommandObserver observer)
{
    return std::exchange(commandObserver(), std::move(observer));
}

NsCommandRegistryGuard::NsCommandRegistryGuard()
    : saved_{registryOf(NsCommandScope::Display), registryOf(NsCommandScope::ThreeD)}, observer_(commandObserver())
{
}

NsCommandRegistryGuard::~NsCommandRegistryGuard()
{
    registryOf(NsCommandScope::Display) = std::move(saved_[0]);
    registryOf(NsCommandScope::ThreeD) = std::move(saved_[1]);
    commandObserver() = std::move(observer_);
}
