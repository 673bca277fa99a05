// The owner-only runtime files of privatefs under the names the commands use.
#pragma once

#include "privatefs/runtime_files.h"

namespace tamso::cmd {

using privatefs::openOrCreateManagedRuntimeFile;
using privatefs::openPrivateRuntimeFile;
using privatefs::privateRuntimePath;
using privatefs::readManagedRuntimeFile;
using privatefs::removeManagedRuntimeFile;
using privatefs::tightenExistingPrivateRuntimeFile;
using privatefs::writeAndClosePrivateFile;
using privatefs::writeManagedRuntimeFile;
using privatefs::writePrivateRuntimeFile;

}  // namespace tamso::cmd
