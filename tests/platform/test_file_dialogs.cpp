// The file dialogs' filter text in QFileDialog's form.
#include "platform/file_dialogs.h"

#include <gtest/gtest.h>

namespace {

TEST(FileDialogs, FiltersInQtForm) {
  struct Case {
    const char *Filter;
    QStringList Want;
  };
  const Case cases[] = {
      {"HTML bestanden (*.html;*.htm)|*.html;*.htm|Alle bestanden (*.*)|*.*",
       {"HTML bestanden (*.html *.htm)", "Alle bestanden (*)"}},
      {"SQLite database (*.db)|*.db|Alle bestanden (*.*)|*.*", {"SQLite database (*.db)", "Alle bestanden (*)"}},
      // A description without its own pattern group gets one; surrounding
      // blanks and empty patterns are dropped.
      {"Tekst| *.txt ; ;*.md", {"Tekst (*.txt *.md)"}},
      // A pair without patterns, and a description left without its pair.
      {"Leeg||CSV (*.csv)|*.csv|Los", {"CSV (*.csv)"}},
      {"", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(tvplatform::QtNameFilters(QString::fromUtf8(c.Filter)), c.Want) << c.Filter;
}

} // namespace
