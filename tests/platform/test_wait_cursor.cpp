// The hourglass scope: shown while it lives, nested scopes keep it until the
// outermost ends, and an exception takes it away too.
#include "platform/wait_cursor.h"

#include <QCursor>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

bool Hourglass() {
  const QCursor *c = QGuiApplication::overrideCursor();
  return c != nullptr && c->shape() == Qt::WaitCursor;
}

} // namespace

TEST(WaitCursor, ShownForTheScopeNestedOrLeftByAnException) {
  ASSERT_FALSE(Hourglass());
  {
    const tvplatform::WaitCursor outer;
    EXPECT_TRUE(Hourglass());
    {
      const tvplatform::WaitCursor inner;
      EXPECT_TRUE(Hourglass());
    }
    EXPECT_TRUE(Hourglass());
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  EXPECT_THROW(
      {
        const tvplatform::WaitCursor during;
        throw std::runtime_error("fout");
      },
      std::runtime_error);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}
