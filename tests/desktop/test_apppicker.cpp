// The installed-app picker over a made-up set of XDG application folders:
// which entries are listed and in what order, the search box, OK and Cancel,
// and the command that starts a picked entry.
#include "desktop/dlg_apppicker.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>

namespace {

class AppPickerTest : public ::testing::Test {
protected:
  void SetUp() override {
    FOldHome = qgetenv("XDG_DATA_HOME");
    FOldDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_HOME", QFile::encodeName(Path("home")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(Path("sys1") + ":relative/ignored:" + Path("sys2")));
  }
  void TearDown() override {
    qputenv("XDG_DATA_HOME", FOldHome);
    qputenv("XDG_DATA_DIRS", FOldDirs);
  }

  QString Path(const QString &Relative) const { return Root.filePath(Relative); }
  // Writes a desktop entry below Base/applications and returns its path.
  QString Entry(const QString &Base, const QString &Relative, const QByteArray &Body) {
    const QString path = Path(Base + "/applications/" + Relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Body);
    return path;
  }
  static QByteArray App(const QByteArray &Name, const QByteArray &Extra = QByteArray()) {
    return "[Desktop Entry]\nType=Application\nName=" + Name + "\nExec=/usr/bin/" + Name.toLower() + " %U\n" +
           Extra;
  }
  // The usual set: five shown applications among entries that must be left out.
  void WriteApps() {
    const QString icon = Path("zeta.png");
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(icon));
    Zeta = Entry("sys1", "zeta.desktop", App("zeta", "Icon=" + QFile::encodeName(icon) + "\n"));
    Entry("sys1", "Alpha.desktop",
          "# comment\n[Desktop Entry]\nName[nl]=Alfa\nName = Alpha\nType=Application\n"
          "Exec=alpha\n[Desktop Action New]\nName=Nieuw venster\n");
    Entry("sys1", "org.example.Editor.desktop", App("Editor"));
    Entry("home", "org.example.Editor.desktop", App("Editor", "Hidden=true\n"));
    Entry("sys1", "nodisplay.desktop", App("Verborgen", "NoDisplay=true\n"));
    Entry("sys1", "link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.com\n");
    Entry("sys1", "noexec.desktop", "[Desktop Entry]\nType=Application\nName=Zonder\n");
    Entry("sys1", "noname.desktop", "[Desktop Entry]\nType=Application\nExec=x\n");
    Beta = Entry("sys1", "kde/beta.desktop", App("beta"));
    Entry("sys2", "kde-beta.desktop", App("Andere beta"));
    Entry("sys2", "aerger.desktop", App("\xC3\x84rger"));
    Entry("sys2", "readme.txt", App("Tekst"));
    Entry("relative/ignored", "rel.desktop", App("Relatief"));
    Entry("home", "mine.desktop", App("Mijn Tool"));
  }

  // Runs PickApplication while Act drives the picker once it is up.
  bool Pick(std::function<void(TAppPickerForm &)> Act, QString &Name, QString &PathOut) {
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto *form = qobject_cast<TAppPickerForm *>(QApplication::activeModalWidget())) {
        poll.stop();
        seen = true;
        Act(*form);
      }
    });
    poll.start(10);
    const bool picked = PickApplication(Name, PathOut);
    EXPECT_TRUE(seen) << "the picker was not shown";
    return picked;
  }

  static QStringList Rows(const TAppPickerForm &Form) {
    QStringList rows;
    for (int i = 0; i < Form.ListView->topLevelItemCount(); ++i) {
      const QTreeWidgetItem *row = Form.ListView->topLevelItem(i);
      const auto index = row->data(0, Qt::UserRole).toULongLong();
      EXPECT_EQ(Form.FApps.at(index).Name, row->text(0)) << "row data points at another application";
      rows << row->text(0);
    }
    return rows;
  }
  static void Select(TAppPickerForm &Form, const QString &Name) {
    const auto found = Form.ListView->findItems(Name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    Form.ListView->setCurrentItem(found.first());
  }

  QTemporaryDir Root;
  QString Zeta, Beta;
  QByteArray FOldHome, FOldDirs;
};

const QStringList kAll = {"Alpha", "beta", "Mijn Tool", "zeta", QString::fromUtf8("\xC3\x84rger")};

TEST_F(AppPickerTest, ListsShownApplicationsSortedAndLeavesOutTheRest) {
  WriteApps();
  const std::vector<TAppInfo> apps = EnumInstalledApps();
  QStringList names;
  for (const TAppInfo &app : apps)
    names << app.Name;
  EXPECT_EQ(names, kAll);
  ASSERT_EQ(apps.size(), 5u);
  EXPECT_EQ(apps[1].AppID, Beta);
  EXPECT_EQ(apps[2].AppID, Path("home/applications/mine.desktop"));
  EXPECT_EQ(apps[3].AppID, Zeta);
  EXPECT_FALSE(apps[3].Icon.isNull());
  EXPECT_TRUE(apps[0].Icon.isNull());
}

TEST_F(AppPickerTest, SearchTextFiltersInAnyLetterCase) {
  WriteApps();
  TAppPickerForm form(EnumInstalledApps());
  form.ApplyFilter();
  EXPECT_EQ(Rows(form), kAll);
  form.ListView->setCurrentItem(form.ListView->topLevelItem(1));
  form.grab().save(tvtest::ArtifactsDir() + "/apppicker.png");
  struct {
    QString Text;
    QStringList Rows;
  } cases[] = {
      {"E", {"beta", "zeta", QString::fromUtf8("\xC3\x84rger")}},
      {"mijn t", {"Mijn Tool"}},
      // Only A to Z are compared without regard to case.
      {QString::fromUtf8("\xC3\xA4"), {}},
      {"xyz", {}},
      {"", kAll},
  };
  for (const auto &c : cases) {
    form.edtFilter->setText(c.Text);
    EXPECT_EQ(Rows(form), c.Rows) << c.Text.toStdString();
  }
  // Every row keeps an image of the list's size, also without an icon.
  for (int i = 0; i < form.ListView->topLevelItemCount(); ++i)
    EXPECT_FALSE(form.ListView->topLevelItem(i)->icon(0).isNull());
}

TEST_F(AppPickerTest, OkWithASelectedRowReturnsTheApplication) {
  WriteApps();
  QString name = "oud", path = "oud";
  EXPECT_TRUE(Pick(
      [](TAppPickerForm &f) {
        Select(f, "zeta");
        f.btnOK->click();
      },
      name, path));
  EXPECT_EQ(name, "zeta");
  EXPECT_EQ(path, Zeta);

  EXPECT_TRUE(Pick(
      [](TAppPickerForm &f) {
        f.edtFilter->setText("BET");
        Select(f, "beta");
        f.ListDblClick();
      },
      name, path));
  EXPECT_EQ(name, "beta");
  EXPECT_EQ(path, Beta);
}

TEST_F(AppPickerTest, CancelEscOrNoSelectionReturnNothing) {
  WriteApps();
  const std::function<void(TAppPickerForm &)> ways[] = {
      [](TAppPickerForm &f) {
        Select(f, "zeta");
        f.btnCancel->click();
      },
      [](TAppPickerForm &f) {
        Select(f, "zeta");
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&f, &esc);
      },
      [](TAppPickerForm &f) { f.btnOK->click(); },
      // A double click without a selected row leaves the picker open.
      [](TAppPickerForm &f) {
        f.ListDblClick();
        EXPECT_TRUE(f.isVisible());
        f.btnCancel->click();
      },
  };
  for (const auto &way : ways) {
    QString name = "oud", path = "oud";
    EXPECT_FALSE(Pick(way, name, path));
    EXPECT_TRUE(name.isEmpty());
    EXPECT_TRUE(path.isEmpty());
  }
}

TEST_F(AppPickerTest, NoApplicationsShowNoPicker) {
  Entry("sys1", "nodisplay.desktop", App("Verborgen", "NoDisplay=true\n"));
  bool shown = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (QWidget *modal = QApplication::activeModalWidget()) {
      shown = true;
      modal->close();
    }
  });
  poll.start(10);
  QString name = "oud", path = "oud";
  EXPECT_FALSE(PickApplication(name, path));
  EXPECT_FALSE(shown);
  EXPECT_TRUE(name.isEmpty() && path.isEmpty());
}

TEST_F(AppPickerTest, DesktopEntryCommandSplitsTheExecLine) {
  struct {
    QByteArray Exec;
    QStringList Command; // program first; empty when there is none
  } cases[] = {
      {"/usr/bin/foo %U", {"/usr/bin/foo"}},
      {"\"/opt/My Apps/tool\" --x \"a \\\\\"b\\\\\" $c\" %f", {"/opt/My Apps/tool", "--x", "a \"b\" $c"}},
      {"env FOO=1 prog --name=%c %k", {"env", "FOO=1", "prog", "--name=Mijn app", "@path"}},
      {"app %i 100%% %F", {"app", "--icon", "mijn-icoon", "100%"}},
      {"flatpak run --branch=stable org.example.App @@u %u @@",
       {"flatpak", "run", "--branch=stable", "org.example.App", "@@u", "@@"}},
      {"  ", {}},
  };
  for (const auto &c : cases) {
    const QString path =
        Entry("home", "cmd.desktop",
              "[Desktop Entry]\nType=Application\nName=Mijn app\nIcon=mijn-icoon\nExec=" + c.Exec + "\n");
    QStringList expected = c.Command;
    expected.replaceInStrings("@path", path);
    QString program;
    QStringList args;
    EXPECT_EQ(DesktopEntryCommand(path, program, args), !expected.isEmpty()) << c.Exec.toStdString();
    if (!expected.isEmpty()) {
      EXPECT_EQ(QStringList{program} + args, expected) << c.Exec.toStdString();
    }
  }
  QString program = "x";
  QStringList args = {"y"};
  const QString link = Entry("home", "link.desktop", "[Desktop Entry]\nType=Link\nURL=https://example.com\n");
  EXPECT_FALSE(DesktopEntryCommand(link, program, args));
  EXPECT_FALSE(DesktopEntryCommand(Path("missing.desktop"), program, args));
  EXPECT_TRUE(program.isEmpty() && args.isEmpty());
}

TEST(IsFileSystemPath, OnlyAbsolutePaths) {
  EXPECT_TRUE(IsFileSystemPath("/usr/share/applications/a.desktop"));
  EXPECT_FALSE(IsFileSystemPath("org.example.App"));
  EXPECT_FALSE(IsFileSystemPath("applications/a.desktop"));
  EXPECT_FALSE(IsFileSystemPath(""));
}

} // namespace
