#pragma once

namespace vantrelle::firmware {

// Where the image of an update comes from.
enum class UpdateMode { onlineVersion, localFile };

} // namespace vantrelle::firmware
