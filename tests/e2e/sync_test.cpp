// sync and test sync through the binary against the stand-in's test library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
