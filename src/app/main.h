#pragma once

#include <QCoroTask>

class EngineView;

// The start-up body of the application. Runs in the guarded context; completes once the root
// view is shown in the engine's view.
QCoro::Task<> appMain(EngineView *view);
