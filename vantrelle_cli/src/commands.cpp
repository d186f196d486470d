#include "commands.h"

#include "command_support.h"
#include "vantrelle/core/errors.h"

#ifdef VANTRELLE_WITH_DEMO
#include "vantrelle/demo/demo_session.h"
#endif

namespace vantrelle::cli {

namespace {

#ifdef VANTRELLE_WITH_DEMO
// The demo's pad answers to DEVICE 'demo', and its catalogue stands in for the built-in
// host unless another was given.
template <typename Command> void pointAtDemo(Command& command, const demo::DemoSession& session) {
    if constexpr (requires { command.device; })
        command.device = session.resolveDevice(command.device);
    if constexpr (requires { command.firmwareHost; })
        if (!command.firmwareHost)
            command.firmwareHost = session.catalogueHost();
}
#endif

} // namespace

QCoro::Task<int> runInvocation(Invocation invocation, StopSignal* stop) {
    QString failure;
    int exitCode = kExitFailure;
#ifdef VANTRELLE_WITH_DEMO
    // Lives until the command has ended: the pad, its bootloader and the catalogue.
    std::unique_ptr<demo::DemoSession> demoSession;
#endif
    try {
        if (invocation.global.demo) {
#ifdef VANTRELLE_WITH_DEMO
            demoSession = std::make_unique<demo::DemoSession>();
            invocation.global.endpoints.insert(invocation.global.endpoints.begin(),
                                               {demoSession->padAddress(), demoSession->padPort()});
            std::visit([&](auto& command) { pointAtDemo(command, *demoSession); },
                       invocation.command);
#else
            throw CommandFailure(QStringLiteral("this build has no demo"), kExitUsage);
#endif
        }
        // Bound first: GCC 12 can destroy a temporary inside a co_await expression twice.
        const CommandContext context{invocation.global, stop};
        const QCoro::Task<int> command = CommandTable::run(std::move(invocation.command), context);
        co_return co_await command;
    } catch (const CommandFailure& error) {
        failure = error.message();
        exitCode = error.exitCode();
    } catch (const RecoverableError& error) {
        failure = error.toString();
    } catch (...) {
        // A pad that answers nonsense must not take the process down with a backtrace.
        failure = describeException(std::current_exception());
    }
    printError(failure);
    co_return exitCode;
}

} // namespace vantrelle::cli
