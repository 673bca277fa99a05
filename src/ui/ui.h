// The terminal output kit in one include.
#pragma once

#include "ui/layout.h"
#include "ui/output.h"
#include "ui/progress.h"
#include "ui/prompt.h"
#include "ui/spinner.h"
