#pragma once

#include "command_list.h"
#include "commands/alias.h"
#include "commands/backup.h"
#include "commands/bootloader.h"
#include "commands/check.h"
#include "commands/curve.h"
#include "commands/dfu_list.h"
#include "commands/discard.h"
#include "commands/firmware_list.h"
#include "commands/flash.h"
#include "commands/info.h"
#include "commands/list.h"
#include "commands/overlay.h"
#include "commands/pending.h"
#include "commands/power.h"
#include "commands/preset_apply.h"
#include "commands/preset_delete.h"
#include "commands/preset_list.h"
#include "commands/preset_save.h"
#include "commands/record.h"
#include "commands/recording.h"
#include "commands/restore.h"
#include "commands/save.h"
#include "commands/state.h"
#include "commands/tune_apply.h"
#include "commands/tune_propose.h"

namespace vantrelle::cli {

// Every command of vantrelle-cli, in the order of the help; the parse, the help and the
// dispatch all go by this list. A new command is its file pair in commands/ and a line here.
using CommandTable =
    CommandList<commands::List, commands::Info, commands::Alias, commands::Power, commands::Pending,
                commands::Save, commands::Discard, commands::Bootloader, commands::State,
                commands::Record, commands::Recording, commands::Check, commands::TunePropose,
                commands::TuneApply, commands::Curve,
                commands::Backup, commands::Restore, commands::PresetList, commands::PresetSave,
                commands::PresetApply, commands::PresetDelete, commands::DfuList, commands::Flash,
                commands::Overlay, commands::FirmwareList>;

// One command's own options: which command a command line runs, and with what.
using CommandOptions = CommandTable::Options;

} // namespace vantrelle::cli
