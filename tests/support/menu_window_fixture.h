// The menu window on an emptied application-data folder and a fresh store,
// with its message boxes recorded: a test that shows one must clear it, or
// the fixture fails it at the end.
#pragma once

#include "desktop/frm_main.h"
#include "desktop/tv_menuicons.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "store/tv_database.h"
#include "store/tv_menuconfig.h"
#include "support/platform_doubles.h"

#include <QApplication>
#include <QDir>
#include <QFont>

#include <gtest/gtest.h>

#include <memory>

namespace tvtest {

class TMenuWindowFixture : public ::testing::Test {
protected:
  // Icons answer the window's icon questions; a member of the deriving
  // fixture, used only once the test has started.
  explicit TMenuWindowFixture(IMenuIconSource &icons) : FIcons(icons) {}

  void SetUp() override {
    // The fixture empties the application-data folder: only ever a test home's.
    ASSERT_TRUE(qEnvironmentVariable("XDG_CONFIG_HOME").contains("/testhome/")) << "run through ctest";
    ASSERT_TRUE(qEnvironmentVariable("HOME").contains("/testhome/")) << "run through ctest";
    QApplication::setFont(QFont("DejaVu Sans"));
    QDir(tvplatform::AppDataDir()).removeRecursively();
    tvplatform::AppDataDir();
    AppDatabase = new TTavikDB();
    SetMenuIconSource(&FIcons);
    tvplatform::SetMessageBoxes(&messages);
    BeforeWindow();
    form = std::make_unique<TMainForm>();
  }
  void TearDown() override {
    form.reset();
    AfterWindow();
    tvplatform::SetMessageBoxes(nullptr);
    SetMenuIconSource(nullptr);
    delete AppDatabase;
    AppDatabase = nullptr;
    EXPECT_TRUE(messages.Shown.empty()) << messages.Lines().join("\n").toStdString();
  }
  // What the deriving fixture installs before the window is made, and takes
  // away again once it is gone.
  virtual void BeforeWindow() {}
  virtual void AfterWindow() {}

  TMenuConfig &Config() { return *form->MenuConfig(); }
  TMenuNode *Add(TMenuNode *parent, TMenuItemType type, const QString &name, const QString &path = {}) {
    TMenuNode *n = Config().CreateNewNode(parent, type);
    n->SetName(name);
    n->SetPath(path);
    return n;
  }
  // The model as the store holds it now.
  static std::unique_ptr<TMenuConfig> Stored() {
    auto cfg = std::make_unique<TMenuConfig>();
    cfg->LoadFromDB();
    return cfg;
  }

  TRecordingBoxes messages;
  std::unique_ptr<TMainForm> form;

private:
  IMenuIconSource &FIcons;
};

} // namespace tvtest
