#pragma once

#include <QMainWindow>

#include <future>

class EngineView;

// The application's single window. It hosts the engine's view and keeps its own frame.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kInitialWidth = 1280;
    static constexpr int kInitialHeight = 800;
    // The narrowest width the phone-width layouts are drawn for (narrower, the home's channel tabs run under its
    // menu button), so the window can take half of a laptop's screen; and a height that still shows the player's
    // transport row above its comment bar.
    static constexpr int kMinimumWidth = 360;
    static constexpr int kMinimumHeight = 560;

    // How long the work that waits for the first screen waits at most once the root view is there, should it not
    // paint (a window that is never shown).
    static constexpr int kFirstScreenPatienceMs = 5000;
    // How long the window waits for the root view before it paints without it.
    static constexpr int kBlankFramePatienceMs = 500;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Creates the engine view, installs it as the content while keeping the window's frame,
    // and registers the platform plugins on the engine's registry. Holds the first-screen gate
    // until the root view has painted once, and paints nothing until the root view is there.
    void awakeFromNib();

    EngineView *engineView() const { return _engineView; }

protected:
    // Closing tells the app it is detached; the window goes away at once, but the loop ends only
    // once the work the app handed in for the exit has finished.
    void closeEvent(QCloseEvent *event) override;

private:
    void releaseFirstScreen();

    EngineView *_engineView = nullptr;
    bool _holdsFirstScreen = false;
    // Reads the font database; the window waits for it before it goes, as the application object must outlive it.
    std::future<void> _fontsRead;
};
