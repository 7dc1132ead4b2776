// The questions the engine opens for a page over its view (a datalist's
// suggestions, a select's list, a date input's calendar, the colour picker),
// each opened with the user's real input, while their page goes: renewed,
// released, navigated away by the program or by itself, its window closed,
// its view deleted, or every open question of the program ending (as at a lock). Freed memory is filled
// (MALLOC_PERTURB_), so a page freed before its popup's queued events crashes here.
#include "platform/nested_loops.h"
#include "platform/webview/web_engine.h"
#include "platform/webview/web_test_support.h"
#include "platform/webview/web_view.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gmock/gmock.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>

using namespace tvplatform;
using tvtest::RunScript;
using tvtest::WaitFor;

namespace {

const QByteArray kQuestionsPage = "<html><head><title>Vragen</title></head><body style='margin:40px'>"
                                  "<input id=fruit list=fruits autocomplete=off>"
                                  "<datalist id=fruits><option value=appel><option value=avocado></datalist>"
                                  "<p><select id=pick><option>een<option>twee<option>drie</select>"
                                  "<p><input type=color id=colour value='#102030'>"
                                  "<p><input type=date id=day style='width:200px'>"
                                  "</body></html>";

enum class Question { Suggestions, List, Colour, Calendar };
enum class Ending {
  Renewed,
  Released,
  NavigatedAway,
  PageNavigates,
  WindowClosed,
  ViewDeleted,
  QuestionsEnd
};

std::string Name(Question q) {
  switch (q) {
  case Question::Suggestions:
    return "Suggestions";
  case Question::List:
    return "List";
  case Question::Colour:
    return "Colour";
  case Question::Calendar:
    return "Calendar";
  }
  return {};
}

std::string Name(Ending e) {
  switch (e) {
  case Ending::Renewed:
    return "Renewed";
  case Ending::Released:
    return "Released";
  case Ending::NavigatedAway:
    return "NavigatedAway";
  case Ending::PageNavigates:
    return "PageNavigates";
  case Ending::WindowClosed:
    return "WindowClosed";
  case Ending::ViewDeleted:
    return "ViewDeleted";
  case Ending::QuestionsEnd:
    return "QuestionsEnd";
  }
  return {};
}

// The windows on screen other than the views themselves: what the engine
// opened for a page.
QWidgetList ShownQuestions() {
  QWidgetList shown;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (w->isVisible() && !qobject_cast<WebView *>(w)) shown << w;
  return shown;
}

class PageQuestionsTest : public ::testing::TestWithParam<std::tuple<Question, Ending>> {
protected:
  void SetUp() override {
    ASSERT_TRUE(server.Listen());
    server.Route("/questions", kQuestionsPage);
    server.Route("/next", "<html><head><title>Volgende</title></head><body>volgende</body></html>");
    MakeView();
  }
  void TearDown() override {
    view.reset();
    WaitFor([] { return ShownQuestions().isEmpty(); }, 2000);
  }

  void MakeView() {
    view = std::make_unique<WebView>();
    view->resize(800, 600);
    view->show();
    QObject::connect(view.get(), &WebView::NavigationCompleted, [this](bool ok, int) {
      ++completions;
      lastOk = ok;
    });
    std::optional<WebViewCreation> created;
    QObject::connect(view.get(), &WebView::CreateWebViewCompleted,
                     [&created](WebViewCreation r) { created = r; });
    view->CreateWebView();
    ASSERT_TRUE(WaitFor([&] { return created.has_value(); }));
    ASSERT_EQ(*created, WebViewCreation::Created);
  }

  bool Load(const QString &path) {
    const int before = completions;
    view->Navigate(server.Url("site.test", path));
    return WaitFor([&] { return completions > before; }) && lastOk &&
           WaitFor([&] { return RunScript(*view, "document.readyState").toString() == "complete"; });
  }

  // Opens the question the way a user does; the window the engine shows for
  // it, or null.
  QWidget *Open(Question q) {
    switch (q) {
    case Question::Suggestions:
      if (!tvtest::ClickElement(*view, "#fruit")) return nullptr;
      tvtest::TypeText(*view, "a");
      break;
    case Question::List:
      if (!tvtest::ClickElement(*view, "#pick")) return nullptr;
      break;
    case Question::Colour:
      if (!tvtest::ClickElement(*view, "#colour")) return nullptr;
      break;
    case Question::Calendar: {
      // The calendar opens from the button at the field's right end.
      const QPoint centre = tvtest::ElementCenter(*view, "#day");
      if (centre.isNull()) return nullptr;
      tvtest::ClickAt(*view, centre + QPoint(90, 0));
      break;
    }
    }
    QWidget *shown = nullptr;
    WaitFor([&] {
      const QWidgetList windows = ShownQuestions();
      shown = windows.isEmpty() ? nullptr : windows.first();
      return shown != nullptr;
    });
    return shown;
  }

  void End(Ending e) {
    switch (e) {
    case Ending::Renewed:
      view->RenewPage();
      break;
    case Ending::Released:
      view->ReleasePage();
      break;
    case Ending::NavigatedAway:
      view->Navigate(server.Url("site.test", "/next"));
      break;
    case Ending::PageNavigates:
      // As a page's timer does; the question ends once the navigation starts.
      view->ExecuteScript("location.href = '/next'", WebView::ScriptWorld::Page);
      ASSERT_TRUE(WaitFor([&] { return completions > 1; }));
      break;
    case Ending::WindowClosed:
      view->close();
      break;
    case Ending::ViewDeleted:
      view.reset();
      break;
    case Ending::QuestionsEnd:
      emit OpenQuestions::Instance().Ending();
      break;
    }
  }

  tvtest::TestHttpServer server;
  std::unique_ptr<WebView> view;
  int completions = 0;
  bool lastOk = false;
};

// The question is off the screen as soon as its page goes, the page is freed
// only after the engine is done with it, nothing crashes afterwards, and the
// view (or a new one) opens the same question for its next page.
TEST_P(PageQuestionsTest, EndsWithItsPageAndThePageIsFreedAfterIt) {
  const auto [question, ending] = GetParam();
  ASSERT_TRUE(Load("/questions"));
  const QPointer<QWebEnginePage> page = view->Page();
  QWidget *shown = Open(question);
  ASSERT_TRUE(shown) << "the question never showed";
  if (question == Question::Colour) {
    // The picker is the view's own, in Dutch.
    auto *picker = qobject_cast<QColorDialog *>(shown);
    ASSERT_TRUE(picker);
    bool ofTheView = false;
    for (const QWidget *w = picker; w && !ofTheView; w = w->parentWidget())
      ofTheView = w == view.get();
    EXPECT_TRUE(ofTheView);
    EXPECT_EQ(picker->windowTitle(), "Kleur selecteren");
    const auto *buttons = picker->findChild<QDialogButtonBox *>();
    ASSERT_TRUE(buttons);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), "Annuleren");
  } else {
    EXPECT_EQ(QApplication::activePopupWidget(), shown);
  }

  End(ending);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_THAT(ShownQuestions(), ::testing::IsEmpty()) << "a question outlived its page";
  if (ending != Ending::Renewed && ending != Ending::Released && ending != Ending::ViewDeleted) {
    // The page stays, and is renewed as a lock does once its questions ended.
    if (ending == Ending::WindowClosed) view->show();
    if (ending == Ending::NavigatedAway) {
      ASSERT_TRUE(WaitFor([&] { return completions > 1; }));
    }
    if (ending == Ending::WindowClosed || ending == Ending::QuestionsEnd) {
      // The engine heard of the end: the same page asks the question again.
      ASSERT_TRUE(Open(question)) << "the ended question does not open again";
      emit OpenQuestions::Instance().Ending();
      EXPECT_THAT(ShownQuestions(), ::testing::IsEmpty());
    }
    tvtest::Pump(200);
    view->RenewPage();
  }
  EXPECT_TRUE(WaitFor([&] { return page.isNull(); })) << "the page was never freed";
  // What the engine queued for the popup is delivered by now.
  tvtest::Pump(500);
  EXPECT_THAT(ShownQuestions(), ::testing::IsEmpty());
  if (HasFatalFailure()) return;

  // The program goes on: the same question opens on the next page, and ends
  // with it.
  if (!view) MakeView();
  if (!view->WebViewCreated()) {
    std::optional<WebViewCreation> created;
    QObject::connect(view.get(), &WebView::CreateWebViewCompleted,
                     [&created](WebViewCreation r) { created = r; });
    view->CreateWebView();
    ASSERT_TRUE(WaitFor([&] { return created == WebViewCreation::Created; }));
  }
  ASSERT_TRUE(Load("/questions"));
  const QPointer<QWebEnginePage> next = view->Page();
  ASSERT_TRUE(Open(question)) << "the question does not open again";
  view->RenewPage();
  EXPECT_THAT(ShownQuestions(), ::testing::IsEmpty());
  EXPECT_TRUE(WaitFor([&] { return next.isNull(); }));
  tvtest::Pump(500);
}

INSTANTIATE_TEST_SUITE_P(
    EveryQuestionAndEnd, PageQuestionsTest,
    ::testing::Combine(
        ::testing::Values(Question::Suggestions, Question::List, Question::Colour, Question::Calendar),
        ::testing::Values(Ending::Renewed, Ending::Released, Ending::NavigatedAway, Ending::PageNavigates,
                          Ending::WindowClosed, Ending::ViewDeleted, Ending::QuestionsEnd)),
    [](const auto &info) { return Name(std::get<0>(info.param)) + "_" + Name(std::get<1>(info.param)); });

} // namespace
