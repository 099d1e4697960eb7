#pragma once

// The state of one download task. It lives in memory only: a row read back from the database is waiting again.
enum class DownloadStatus {
    waiting,
    downloading,
    paused,
    failed,
    completed,
};
