// The auth package: the per-user credential store and the sign-in flows.
#pragma once

#include "auth/browser_auth.h"
#include "auth/credentials.h"
#include "auth/device_auth.h"
#include "auth/manager.h"
