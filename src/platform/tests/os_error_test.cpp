#include "platform/os_error.h"

#include <gtest/gtest.h>

TEST(OsError, TextCarriesMessageAndCode) {
  EXPECT_EQ(qt::os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(qt::os_error_text(13), "Permission denied (os error 13)");
}
