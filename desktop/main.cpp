// The program tavik: the command line and the instance decision, then the
// start-up of the first instance, the message loop and the orderly shut-down.
#include "browser/frm_fullbrowser.h"
#include "desktop/frm_launcher.h"
#include "desktop/frm_main.h"
#include "desktop/frm_password.h"
#include "desktop/frm_settings.h"
#include "desktop/tv_appicon.h"
#include "desktop/tv_closenotice.h"
#include "desktop/tv_commandline.h"
#include "desktop/tv_databaseatrest.h"
#include "desktop/tv_desktopentries.h"
#include "desktop/tv_dialogs.h"
#include "desktop/tv_firstpaint.h"
#include "desktop/tv_menuprompts.h"
#include "desktop/tv_refresh.h"
#include "desktop/tv_sessionlock.h"
#include "desktop/tv_setup.h"
#include "desktop/tv_startup.h"
#include "desktop/tv_urlhandler.h"
#include "desktop/tv_windowlinks.h"
#include "platform/guarded_application.h"
#include "platform/handover.h"
#include "platform/message_box.h"
#include "platform/nested_loops.h"
#include "platform/open_questions.h"
#include "platform/process_hardening.h"
#include "platform/registry.h"
#include "platform/session_watcher.h"
#include "platform/termination_signals.h"
#include "platform/webview/web_engine.h"
#include "store/tv_adblock.h"
#include "store/tv_cookieconsent.h"
#include "store/tv_database.h"
#include "store/tv_tranco.h"
#include "vault/tv_crypto.h"
#include "vault/tv_securemem.h"
#include "vault/tv_vault.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

int main(int argc, char **argv) {
  tvplatform::MakeUndumpable();
  const QStringList args = CommandLineArguments(argc, argv);
  // Before any registration is written or removed, uninstall included.
  tvplatform::SetRegistryChangeHandler(SyncDesktopEntries);
  // Before the instance lock, so an uninstall works while the program runs.
  if (IsUninstallRequested(args)) RunUninstall();
  {
    QString problem;
    switch (RunInstanceDecision(args, problem)) {
    case TInstanceDecision::First:
      break;
    case TInstanceDecision::HandedOver:
      if (!problem.isEmpty()) std::fprintf(stderr, "%s\n", problem.toUtf8().constData());
      return 0;
    case TInstanceDecision::Failed: {
      QApplication app(argc, argv);
      InstallDutchTranslations(app);
      ReportStartupProblem(problem, true);
      return 1;
    }
    }
  }
  // Only the first instance holds secrets, so only it starts itself once more
  // with the wiping allocator (main then runs again from the top); a start
  // that hands over is loaded once. The lock stays held over that start.
  InstanceMutex.KeepOverExec(true);
  tvplatform::RestartWithWipingAllocator(argv);
  InstanceMutex.KeepOverExec(false); // started again, or the start could not be made

  // A settings file that can't be read ends the start before any dialog or
  // file is touched: the vault and the database it names would not be found.
  if (const QString problem = SettingsFileProblem(); !problem.isEmpty()) {
    QApplication app(argc, argv);
    InstallDutchTranslations(app);
    ReportStartupProblem(problem, true);
    InstanceMutex.Release();
    return 1;
  }

  // The first instance: what a killed save left, and the registrations made
  // at every start (a failed write is reported once there is a window).
  RemoveStaleTemporaries();
  const QString registrationProblem = RunStartupRegistrations();
  const QString lastCloseNotice = CloseNotice::Take();

  // The random source, before any other thread runs; the web engine's own
  // scheme before the application object.
  InitSecureRandom();
  tvplatform::PrepareWebEngine();

  tvplatform::GuardedApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false); // the menu window's close ends the program
  // Dutch buttons in Qt's own dialogs, and one icon for every window.
  InstallDutchTranslations(app);
  QApplication::setWindowIcon(GeneratedTavikIcon());
  // The menu window's and the browser's questions on the real dialogs.
  tvplatform::SetInputPrompts(&DialogPrompts());
  tvplatform::WebEngineSession webEngine;

  // The end of the session, caught from the moment there is an application
  // object: a signal that came while the database was being decrypted or the
  // windows made would otherwise end the program where it stands and leave
  // the database plain. With the menu window its close saves and locks the
  // vault and ends the message loop, and the shut-down below follows; a close
  // whose save failed keeps the program running, and every later signal tries
  // it again. Before the menu window, the dialog or message that waits is
  // ended, and the start ends there.
  bool terminationRequested = false;
  bool stopSignal = false; // not the user's own close: nobody may be there to read a message
  const auto stop = [&terminationRequested] {
    terminationRequested = true;
    if (MainForm) {
      // The questions open now end first; the close (which frees windows and
      // pages) runs once their loops have returned.
      tvplatform::EndOpenQuestions();
      tvplatform::RunFromMainLoop(
          MainForm, [] { MainForm->close(); }, [] { tvplatform::EndOpenQuestions(); });
    } else {
      tvplatform::EndModalDialogs();
      QCoreApplication::quit();
    }
  };
  tvplatform::InstallTerminationHandler(&app, [&stopSignal, stop] {
    stopSignal = true;
    stop();
  });
  // An exception that an event handler let through: reported, then the same
  // close as a stop signal's.
  app.OnUnhandledException = [stop](const QString &reason) {
    const QString text =
        QStringLiteral("Er is een onverwachte fout opgetreden: %1. Tavik wordt afgesloten.").arg(reason);
    std::fprintf(stderr, "tavik: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    tvplatform::MessageBoxes().Show(MainForm, QStringLiteral("Fout"), text,
                                    tvplatform::IMessageBox::Icon::Error);
    stop();
  };

  if (!registrationProblem.isEmpty()) ReportStartupProblem(registrationProblem, false);
  if (!lastCloseNotice.isEmpty()) ReportStartupProblem(lastCloseNotice, false);

  // Later starts hand over from now on; what they bring is kept until the
  // menu window can take it, after the first unlock.
  tvplatform::HandoverQueue handoverQueue;
  tvplatform::HandoverServer handover(handoverQueue);
  if (!handover.Listen(InstanceMutex))
    ReportStartupProblem(
        QStringLiteral("Een volgende start van Tavik kan zijn adres of bestand niet aan deze "
                       "doorgeven: %1.")
            .arg(handover.ListenProblem()),
        false);

  // The first unlock. Cancelled, three failed attempts or a stop: the program
  // ends without creating a window or touching the database.
  std::unique_ptr<TVault> vault;
  if (terminationRequested || !ShowUnlockDialog(vault) || terminationRequested) {
    handover.Close();
    InstanceMutex.Release();
    return app.Failed() ? 1 : 0;
  }

  // Kept for the database file at rest: always the passphrase of the vault
  // that was open last. A database that can't be decrypted or opened ends the
  // program with a message and the file as it was: nothing starts over it.
  TKeptPassphrase keptPassphrase;
  if (!OpenDatabaseAndLists(*vault, keptPassphrase)) {
    InstanceMutex.Release();
    return 1;
  }
  CloseNotice::Reserve();

  int exitCode = 0;
  // The menu window loads the menu. A menu the model refuses (nested too
  // deeply) ends the start as a database that can't be opened does: with a
  // message, once the file is encrypted again as it was.
  QString menuProblem;
  try {
    MainForm = new TMainForm();
  } catch (const std::exception &e) {
    menuProblem = DatabaseFailureText(GetDatabasePath(), QString::fromUtf8(e.what()));
    exitCode = 1;
  }
  if (MainForm) {
    // The launcher shows and paints before the browser's web engine starts,
    // which takes a while: the browser is built from the message loop once
    // the launcher has painted. Until then the links find no browser, an
    // address waits in the menu window and hand-overs in their queue.
    LauncherForm = new TLauncherForm();
    LauncherForm->show();
    LinkProgramWindows();
    bool running = true;
    RunAfterFirstPaint(LauncherForm, [&running, &handoverQueue] {
      if (!running || !MainForm) return;
      FullBrowserForm = new TFullBrowserForm();
      LinkProgramWindows();
      if (!AddLinkPath.isEmpty()) {
        MainForm->AddLinkToMenu(AddLinkPath);
      } else if (!StartupURL.isEmpty()) {
        // The start-up address is the user's own request, as a hand-over is.
        MainForm->OpenURL(StartupURL);
      }
      // Hand-overs kept during the unlock, then every later one.
      handoverQueue.SetReceiver(MainForm);
    });

    TBackgroundRefresh refresh([] { return MainForm ? MainForm->MenuConfig() : nullptr; },
                               [] {
                                 if (!MainForm) return;
                                 MainForm->SaveMenuConfig();
                                 if (FullBrowserForm) FullBrowserForm->RefreshBookmarkBar();
                               });
    MainForm->OnVaultReplaced = [&keptPassphrase](TVault &v) {
      std::vector<uint8_t> bytes = v.GetPassphraseBytes();
      keptPassphrase.Set(bytes);
    };
    MainForm->OnFetchMissingFavicons = [&refresh] { refresh.FetchMissingFavicons(); };
    MainForm->OnStartBlocklistUpdate = [&refresh] {
      refresh.StartBlocklistUpdate({AdBlocker, TrancoList, CookieConsent});
    };

    MainForm->OnShowSettings = [&keptPassphrase] {
      TSettingsHost host;
      host.Owner = MainForm;
      host.Vault = MainForm->OpenVault();
      host.Stores = {AdBlocker, CookieConsent, AppDatabase};
      host.FontSize = MainForm->TreeFontSize();
      host.SettingsFile = MainForm->SettingsFile();
      host.BlocklistUpdateRequested = [](QObject *) {
        if (MainForm && MainForm->OnStartBlocklistUpdate) MainForm->OnStartBlocklistUpdate();
      };
      host.PassphraseChanged = [&keptPassphrase](std::vector<uint8_t> &bytes) { keptPassphrase.Set(bytes); };
      host.ImportFirefoxBookmarks = [](const QString &path) { ImportFirefoxBookmarks(path); };
      try {
        RunSettingsDialog(host);
      } catch (const std::exception &e) {
        tvplatform::MessageBoxes().Show(MainForm, QStringLiteral("Fout"), QString::fromUtf8(e.what()),
                                        tvplatform::IMessageBox::Icon::Error);
      }
    };

    // A locked session or a suspend locks the vault (the watcher holds the
    // suspend back until that is done).
    tvplatform::SessionWatcher sessionWatcher;
    TSessionLock sessionLock(
        sessionWatcher, {[] { return MainForm && MainForm->Unlocked(); }, [] { MainForm->LockVault(); }});

    MainForm->InitVault(std::move(vault));
    // For the tests of the guard above: a slot that throws, a set time after
    // the start. Only the environment of the one who starts the program can
    // ask for it.
    if (const int ms = qEnvironmentVariableIntValue("TAVIK_TEST_THROW_AFTER_MS"); ms > 0)
      QTimer::singleShot(ms, MainForm, [] { throw std::runtime_error("proef"); });

    try {
      // A signal taken by an inner message loop before this one ends the
      // start here (the message loop would not see its quit), unless the
      // close could not save the vault.
      if (!terminationRequested || !MainForm->close()) exitCode = app.exec();
    } catch (...) {
      exitCode = 1;
    }
    if (app.Failed()) exitCode = 1;
    running = false; // a browser not built by now is not built any more

    // Shut-down: the windows first, and the background jobs are stopped
    // before the objects they write to are freed.
    handover.Close();
    handoverQueue.SetReceiver(nullptr);
    MainForm->hide();
    MainForm->SetLauncher(nullptr);
    FreeGlobal(LauncherForm);
    refresh.CancelAndWait();
    FreeGlobal(FullBrowserForm);
  }
  FreeGlobal(CookieConsent);
  FreeGlobal(TrancoList);
  FreeGlobal(AdBlocker);
  FreeGlobal(AppDatabase);
  // Encrypts the database file and wipes the kept passphrase. A failure
  // leaves it plain beside its log; the next orderly exit encrypts it.
  const QString notEncrypted = DatabaseAtRest::Finish();
  // After a stop signal (the session may be ending) a failure is told at the
  // next start; the note is written before that start can come.
  if (stopSignal && !notEncrypted.isEmpty())
    CloseNotice::Record(notEncrypted);
  else
    CloseNotice::Release();
  InstanceMutex.Release();
  FreeGlobal(MainForm); // the menu window has saved and locked its vault on close
  if (!menuProblem.isEmpty()) ReportStartupProblem(menuProblem, true);
  if (!notEncrypted.isEmpty()) {
    if (stopSignal) {
      std::fprintf(stderr, "tavik: %s\n", notEncrypted.toLocal8Bit().constData());
      std::fflush(stderr);
    } else {
      ReportStartupProblem(notEncrypted, false);
    }
    exitCode = 1;
  }
  return exitCode;
}
