#pragma once

#include <QtGlobal>
#include <chrono>

namespace vantrelle::overlay {

// What the overlay's server grants one client. Qt's HTTP server sets no limits of its own:
// left alone it keeps whatever a client sends, for as long as the client likes.

// A browser's request for the page or the WebSocket is well under 2 KiB; a request line
// and headers longer than this are refused before more of them is read.
inline constexpr qsizetype kMaxRequestHeadBytes = 8 * 1024;

// Connections that are not viewers (requests arriving, answers being taken, refusals being
// read): a page load needs four at once. A flood of connections that send nothing must
// neither use up the process's file descriptors nor keep a browser out: past this, the one
// that has waited longest for its request is closed.
inline constexpr int kMaxOpenRequests = 32;

// Unsent bytes at which a client counts as not reading and is dropped. Frames stop going to
// a viewer at OverlayServer::maxBacklogBytes; this also bounds what piles up from answering
// its pings.
inline constexpr qint64 kMaxQueuedBytes = 256 * 1024;

// A viewer is dropped once this many pings in a row went unanswered. Not after one: a ping
// can find the process itself held up (a busy machine) and its answer read late.
inline constexpr int kMaxUnansweredPings = 2;

// How long the server waits on a client. Tests make them short.
struct OverlayTimeouts {
    // A request must be whole this soon after its connection opened (a browser sends it at
    // once); an idle or half-sent one is closed after it.
    std::chrono::milliseconds request{5000};
    // A refused client has this long to read the answer before its connection is cut.
    std::chrono::milliseconds linger{2000};
    // Viewers are pinged this often, so that viewers that went silent (kMaxUnansweredPings)
    // do not hold every place for long.
    std::chrono::milliseconds ping{4000};
    // After the process ran out of file descriptors, accepting is tried again this soon.
    std::chrono::milliseconds acceptRetry{1000};
};

} // namespace vantrelle::overlay
