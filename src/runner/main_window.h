#pragma once

#include <QMainWindow>

class EngineView;

// The application's single window. It hosts the engine's view and keeps its own frame.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kInitialWidth = 1280;
    static constexpr int kInitialHeight = 800;
    static constexpr int kMinimumWidth = 960;
    static constexpr int kMinimumHeight = 640;

    explicit MainWindow(QWidget *parent = nullptr);

    // Creates the engine view, installs it as the content while keeping the window's frame,
    // and registers the platform plugins on the engine's registry.
    void awakeFromNib();

    EngineView *engineView() const { return _engineView; }

protected:
    // Closing tells the app it is detached; the window goes away at once, but the loop ends only
    // once the work the app handed in for the exit has finished.
    void closeEvent(QCloseEvent *event) override;

private:
    EngineView *_engineView = nullptr;
};
