#pragma once

namespace vantrelle::console {

class OverlayController;
class OverlaySettingsCubit;
class SettingsView;

// The stream overlay's card on the settings page: the switch that serves it, its port, and
// where it is served with how many viewers watch. Controls are named for tests and
// scripts: "overlaySwitch", "overlayPort", "overlayAddress", "overlayStatus", "overlayCopy",
// "overlayOpen".
void addOverlaySection(SettingsView* view, OverlaySettingsCubit& settings,
                       OverlayController& overlay);

} // namespace vantrelle::console
