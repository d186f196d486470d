/*
 * Tracks which pad is opened. hold() makes a device current and returns a hold; closing or
 * destroying that hold releases the device, unless another hold has since taken over.
 */
#include "console/app/opened_pad.h"

namespace vantrelle::console {

std::shared_ptr<OpenedPadHold> OpenedPad::hold(devices::StepboxDevicePtr device) {
    auto hold = std::make_shared<OpenedPadHold>(this, device);
    // Holding the same device again emits nothing.
    if (m_device != device) {
        m_device = std::move(device);
        emit changed();
    }
    return hold;
}

void OpenedPad::release(const devices::StepboxDevicePtr& device) {
    // A newer frame may have taken over already.
    if (!m_device || m_device != device)
        return;
    m_device.reset();
    emit changed();
}

OpenedPadHold::OpenedPadHold(OpenedPad* owner, devices::StepboxDevicePtr device)
    : m_owner(owner), m_device(std::move(device)) {}

OpenedPadHold::~OpenedPadHold() {
    close();
}

void OpenedPadHold::close() {
    if (isClosed())
        return;
    // m_owner is a QPointer, so an OpenedPad already destroyed is skipped.
    if (m_owner)
        m_owner->release(m_device);
    m_device.reset();
    CubitBase::close();
}

} // namespace vantrelle::console
