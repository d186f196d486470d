/*
 * Builds the JSON texts sent to overlay viewers: one saying that no pad is open, and one giving
 * each arrow's pressed state, position and force, keyed by direction name. Both are compact, so
 * each frame is a single line of text.
 */
#include "overlay/overlay_frame.h"

#include "devices/stepbox/backup/pad_settings.h"
#include "devices/stepbox/models/arrow_direction.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vantrelle::overlay {

QByteArray noPadFrame() {
    return QJsonDocument(QJsonObject{{QStringLiteral("open"), false}})
        .toJson(QJsonDocument::Compact);
}

QByteArray arrowsFrame(const std::array<devices::ArrowState, 4>& states) {
    QJsonObject arrows;
    // The states array is read in the order of kArrowDirections, so states[i] must belong to the
    // i-th direction.
    for (std::size_t i = 0; i < devices::kArrowDirections.size(); ++i) {
        const devices::ArrowState& state = states[i];
        arrows.insert(devices::directionName(devices::kArrowDirections[i]),
                      QJsonObject{{QStringLiteral("pressed"), state.pressed},
                                  {QStringLiteral("position"), devices::wireReal(state.position)},
                                  {QStringLiteral("force"), devices::wireReal(state.force)}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("open"), true},
                                     {QStringLiteral("arrows"), arrows}})
        .toJson(QJsonDocument::Compact);
}

} // namespace vantrelle::overlay
