// The folder rule of a local document and the request rule over it, on a
// real folder tree with links in and out.
#include "platform/local_document.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using tvplatform::WebResourceContext;

// <root>/Downloads holds the document "factuur.html" beside the files it
// may reach; "config" and "Downloads2" lie beside that folder.
class LocalDocumentRule : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    QDir root(dir.path());
    for (const char *folder : {"Downloads/sub", "Downloads2", "config"})
      ASSERT_TRUE(root.mkpath(folder));
    for (const char *file : {"Downloads/factuur.html", "Downloads/logo.png", "Downloads/sub/diep.png",
                             "Downloads2/logo.png", "config/foto.png", "geheim.png"}) {
      QFile f(root.filePath(file));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write("x");
    }
    ASSERT_TRUE(QFile::link(root.filePath("config/foto.png"), root.filePath("Downloads/naar-buiten.png")));
    ASSERT_TRUE(QFile::link(root.filePath("config"), root.filePath("Downloads/configmap")));
    ASSERT_TRUE(QFile::link(root.filePath("Downloads/sub/diep.png"), root.filePath("Downloads/binnen.png")));
  }
  // The address of Path below the root, as written (".." kept).
  QUrl File(const QString &path) const {
    return QUrl(QUrl::fromLocalFile(dir.path()).toString() + "/" + path);
  }
  QUrl Document() const { return File("Downloads/factuur.html"); }

  QTemporaryDir dir;
};

TEST_F(LocalDocumentRule, OnlyFilesOfTheDocumentsOwnFolderOrBelow) {
  const struct {
    const char *target;
    bool reached;
  } cases[] = {
      {"Downloads/factuur.html", true}, // its own file
      {"Downloads/logo.png", true},
      {"Downloads/sub/diep.png", true},
      {"Downloads/sub/../logo.png", true},     // ".." that stays inside
      {"Downloads/binnen.png", true},          // a link to a file inside
      {"Downloads/naar-buiten.png", false},    // a link out
      {"Downloads/configmap/foto.png", false}, // through a folder link out
      {"Downloads/../config/foto.png", false},
      {"Downloads/sub/../../geheim.png", false},
      {"Downloads2/logo.png", false}, // a sibling folder with the same beginning
      {"config/foto.png", false},
      {"geheim.png", false},
      {"Downloads/ontbreekt.png", false}, // a missing file
      {"Downloads/sub", false},           // a folder
      {"Downloads/sub/", false},
      {"Downloads", false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(tvplatform::IsInDocumentFolder(Document(), File(c.target)), c.reached) << c.target;

  // Web addresses, on either side, and a missing document reach nothing.
  EXPECT_FALSE(tvplatform::IsInDocumentFolder(Document(), QUrl("http://127.0.0.1/logo.png")));
  EXPECT_FALSE(tvplatform::IsInDocumentFolder(QUrl("http://site.test/Downloads/factuur.html"),
                                              File("Downloads/logo.png")));
  EXPECT_FALSE(tvplatform::IsInDocumentFolder(File("Downloads/weg.html"), File("Downloads/logo.png")));
}

TEST_F(LocalDocumentRule, OnlyPicturesStylesFontsAndMediaLoad) {
  using C = WebResourceContext;
  const struct {
    C context;
    bool loads;
  } cases[] = {
      {C::Image, true},
      {C::Stylesheet, true},
      {C::Font, true},
      {C::Media, true},
      {C::TextTrack, true},
      {C::Script, false},
      {C::Document, false},
      {C::XmlHttpRequest, false},
      {C::Fetch, false},
      {C::EventSource, false},
      {C::WebSocket, false},
      {C::Manifest, false},
      {C::SignedExchange, false},
      {C::Ping, false},
      {C::CspViolationReport, false},
      {C::Other, false},
      {C::All, false},
  };
  for (const auto &c : cases) {
    const int n = static_cast<int>(c.context);
    EXPECT_EQ(tvplatform::LocalPageMayLoad(Document(), File("Downloads/sub/diep.png"), c.context), c.loads)
        << n;
    // Whatever the kind, nothing outside the folder.
    EXPECT_FALSE(tvplatform::LocalPageMayLoad(Document(), File("Downloads2/logo.png"), c.context)) << n;
    EXPECT_FALSE(tvplatform::LocalPageMayLoad(Document(), File("Downloads/naar-buiten.png"), c.context)) << n;
    EXPECT_FALSE(tvplatform::LocalPageMayLoad(Document(), QUrl("http://127.0.0.1/x.png"), c.context)) << n;
  }
}

} // namespace
