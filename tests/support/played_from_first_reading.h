#pragma once

// Needs stepbox_sim.
#include "sim/pad_server.h"
#include "sim/step_script.h"

#include <QByteArrayView>
#include <QElapsedTimer>
#include <chrono>
#include <memory>

namespace vantrelle::testing {

// Plays `script` on the server's pad from the moment the first arrow state is asked for
// instead of from the pad's power-on: however long connecting, opening and reading the
// curves take on a loaded machine, the first reading sees the script's first line. Until
// then the pad stands at the script's start.
inline void playFromFirstReading(sim::PadServer& server, QByteArrayView script) {
    auto firstReading = std::make_shared<QElapsedTimer>();
    QObject::connect(&server, &sim::PadServer::commandReceived, &server,
                     [firstReading](quint8 command) {
                         if (command == static_cast<quint8>(sim::PadCommand::getArrowState) &&
                             !firstReading->isValid())
                             firstReading->start();
                     });
    server.pad().setClock([firstReading] {
        return std::chrono::milliseconds(firstReading->isValid() ? firstReading->elapsed() : 0);
    });
    server.pad().setScript(std::make_shared<const sim::StepScript>(sim::StepScript::parse(script)));
}

} // namespace vantrelle::testing
