/*
 * Runs HTTP transfers on a worker thread with one curl multi handle and reports them to handlers
 * on the io_context loop. Starting a transfer validates the request, builds its curl handle and
 * queues it for the worker. The curl callbacks turn the response into head, data, activity and
 * done events, which are posted to the loop and delivered in order. Loop and worker share a pause
 * flag and a count of undelivered bytes, which hold the server back when the loop falls behind.
 * Success, failure, time-out and cancel end a transfer through the same function, while a shutdown
 * drops the handlers uncalled.
 */
#include "vorlen/platform/http/HttpClient.hpp"

#include "vorlen/platform/http/CurlErrors.hpp"

#include "vorlen/platform/OffLoopWork.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/dispatch.hpp>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace vorlen::http {

// ---- value types

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values other than EOF, and a plain char
               // above 127 can be negative, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Returns the first match only; later field lines of the same name are not merged in.
std::optional<std::string> findHeader(const Headers& headers, std::string_view name)
{
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name))
            return value;
    return std::nullopt;
}

std::string standardDescription(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::timedOut:
        return "The request timed out.";
    case ErrorKind::cannotFindHost:
        return "A server with the specified hostname could not be found.";
    case ErrorKind::cannotConnect:
        return "Could not connect to the server.";
    case ErrorKind::connectionLost:
        return "The network connection was lost.";
    case ErrorKind::cancelled:
        return "cancelled";
    case ErrorKind::responseTooLarge:
        return "The response is larger than the request allows.";
    case ErrorKind::other:
        break;
    }
    return "unknown error";
}

} // namespace

std::optional<std::string> Response::header(std::string_view name) const
{
    return findHeader(headers, name);
}

std::string_view toString(ErrorKind kind)
{
    switch (kind) {
    case ErrorKind::timedOut:
        return "timedOut";
    case ErrorKind::cannotFindHost:
        return "cannotFindHost";
    case ErrorKind::cannotConnect:
        return "cannotConnect";
    case ErrorKind::connectionLost:
        return "connectionLost";
    case ErrorKind::cancelled:
        return "cancelled";
    case ErrorKind::responseTooLarge:
        return "responseTooLarge";
    case ErrorKind::other:
        return "other";
    }
    return "other";
}

// An empty description is replaced by the standard text of the kind, so
// HttpError(ErrorKind::timedOut) reads "The request timed out."
HttpError::HttpError(ErrorKind k, std::string d)
    : kind(k), description(d.empty() ? standardDescription(k) : std::move(d))
{
}

// ---- shared state of one transfer

namespace detail {

struct Job;

// What the worker thread tells the main loop about a transfer, in the order it happened.
struct Event {
    // The default makes a plain Event{} an activity event, which carries nothing and only restarts
    // the idle time-out.
    enum class Type { head, data, activity, done } type = Type::activity;
    Response head;
    std::string data;
    std::optional<HttpError> error;
};

// The curl side of a transfer. After hand-over only the worker touches it, except the pause flag.
struct Wire {
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::string url;
    std::string method;
    // curl does not copy the body given as CURLOPT_POSTFIELDS, so this string must stay unchanged
    // while the easy handle is in use.
    std::string body;
    // curl writes its error text here during the transfer, so the Wire must outlive the easy
    // handle's work.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    std::atomic<bool> pauseRequested{false};
    // Set by onBody() when it returns the pause code. Unlike pauseRequested, which is a wish of
    // the loop, this says that curl is really holding a block back.
    bool pausedInCurl = false;
    // Body bytes posted to the main loop and not yet handed to onData; the worker adds, the main loop
    // subtracts.
    std::atomic<std::size_t> undelivered{0};

    std::optional<std::size_t> maxBody;
    bool headOnly = false;
    std::size_t received = 0;
    // This flag and the next keep the reason why a callback ended the transfer, because curl
    // itself reports only a general write error; finish() reads them.
    bool tooLarge = false;
    bool badFraming = false;

    // Response being parsed (worker only).
    int status = 0;
    Headers headers;
    // Once set, further header lines are ignored, and neither onBody() nor finish() sends a second
    // head.
    bool headSent = false;
    curl_off_t uploaded = 0;

    // An empty emit marks a dropped transfer: the callbacks then accept what curl gives them and
    // post nothing.
    std::function<void(Event)> emit; // posts to the main loop

    ~Wire()
    {
        // The easy handle goes first, because it still refers to the header list.
        if (easy)
            curl_easy_cleanup(easy);
        if (headerList)
            curl_slist_free_all(headerList);
    }
};

} // namespace detail

// ---- the worker thread: one curl multi handle

namespace {

void globalInit()
{
    // curl needs its global set-up before any other use, and only once for the process, however
    // many workers are made.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Owns the multi handle and the thread that drives it. The loop only queues commands under the
// mutex and wakes the thread. curl handles must not be used by two threads at once, so until the
// thread is joined it alone works with them; curl_multi_wakeup is the one call that curl allows
// from elsewhere.
class CurlWorker {
public:
    CurlWorker()
    {
        globalInit();
        multi_ = curl_multi_init();
        // Started in the body and not in the initialiser list, since run() uses members that are
        // declared after thread_.
        thread_ = std::thread([this] { run(); });
    }

    ~CurlWorker() { stop(); }

    void add(std::shared_ptr<detail::Wire> wire) { command({Command::Type::add, std::move(wire)}); }
    void remove(std::shared_ptr<detail::Wire> wire) { command({Command::Type::remove, std::move(wire)}); }
    void unpause(std::shared_ptr<detail::Wire> wire) { command({Command::Type::unpause, std::move(wire)}); }

    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            if (stopped_)
                return;
            stopped_ = true;
        }
        // Ends the poll at once; without it the join could wait up to a second until the thread
        // looks at stopped_.
        curl_multi_wakeup(multi_);
        thread_.join();
        // With the thread joined, this side may use the curl handles. Each must leave the multi
        // handle before that is cleaned up, and clearing emit releases the closure that posts to
        // the loop.
        for (auto& [easy, wire] : live_) {
            curl_multi_remove_handle(multi_, easy);
            wire->emit = nullptr;
        }
        live_.clear();
        {
            std::lock_guard lock(mutex_);
            commands_.clear();
        }
        curl_multi_cleanup(multi_);
        multi_ = nullptr;
    }

private:
    struct Command {
        enum class Type { add, remove, unpause } type;
        std::shared_ptr<detail::Wire> wire;
    };

    void command(Command c)
    {
        {
            std::lock_guard lock(mutex_);
            if (stopped_)
                return;
            commands_.push_back(std::move(c));
        }
        curl_multi_wakeup(multi_);
    }

    void run()
    {
        while (true) {
            std::deque<Command> batch;
            {
                std::lock_guard lock(mutex_);
                if (stopped_)
                    return;
                // The swap takes all queued commands at once, so the lock is not held while curl
                // runs and the loop can go on queuing.
                batch.swap(commands_);
            }
            for (auto& c : batch)
                apply(c);
            int running = 0;
            curl_multi_perform(multi_, &running);
            int queued = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
                // The message does not survive curl_multi_remove_handle, which finish() calls, so
                // finish() gets copies of its two fields.
                if (msg->msg == CURLMSG_DONE)
                    finish(msg->easy_handle, msg->data.result);
            }
            // curl shortens the wait to its own next deadline; a command wakes it at once.
            curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    void apply(Command& c)
    {
        auto& wire = c.wire;
        switch (c.type) {
        case Command::Type::add:
            // live_ holds the handles that curl has accepted. Its shared_ptr keeps the Wire alive,
            // and with it the buffers that curl points into, even after the loop has let go of it.
            if (wire->easy && curl_multi_add_handle(multi_, wire->easy) == CURLM_OK)
                live_[wire->easy] = wire;
            break;
        case Command::Type::remove:
            // A cancel can cross with the worker's own finish(); the handle is then no longer in
            // live_ and there is nothing left to remove.
            if (wire->easy && live_.erase(wire->easy)) {
                curl_multi_remove_handle(multi_, wire->easy);
                wire->emit = nullptr;
            }
            break;
        case Command::Type::unpause:
            // Checked again on the worker, because the loop may have suspended the transfer since
            // it queued the command. An unpause for a transfer that curl is not holding back is
            // ignored.
            if (wire->easy && live_.count(wire->easy) && wire->pausedInCurl && !wire->pauseRequested.load() &&
                wire->undelivered.load() < HttpClient::undeliveredLimit) {
                // Cleared before the call below, since onBody() may run inside it, pause again and
                // set the flag; clearing it afterwards would lose that pause.
                wire->pausedInCurl = false;
                // May deliver the held block right here, through the write callback.
                curl_easy_pause(wire->easy, CURLPAUSE_CONT);
            }
            break;
        }
    }

    void finish(CURL* easy, CURLcode result)
    {
        auto it = live_.find(easy);
        if (it == live_.end())
            return;
        // This copy keeps the Wire alive after the map has let go of it.
        auto wire = it->second;
        live_.erase(it);
        curl_multi_remove_handle(multi_, easy);
        if (!wire->emit)
            return;
        detail::Event done;
        done.type = detail::Event::Type::done;
        if (result == CURLE_OK) {
            // A success reports a head before done even if no header block has led to one. The
            // status parsed from the header lines is preferred, and curl's own is taken when that
            // is 0.
            if (!wire->headSent) {
                detail::Event head;
                head.type = detail::Event::Type::head;
                long status = 0;
                curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
                head.head.status = wire->status ? wire->status : static_cast<int>(status);
                head.head.headers = std::move(wire->headers);
                wire->headSent = true;
                wire->emit(std::move(head));
            }
        } else if (wire->tooLarge) {
            done.error = HttpError(ErrorKind::responseTooLarge);
        } else if (wire->badFraming) {
            done.error = httpErrorFromCurl(CURLE_WEIRD_SERVER_REPLY, "Content-Length values differ");
        } else {
            done.error = httpErrorFromCurl(result, wire->errorBuffer);
        }
        wire->emit(std::move(done));
        // Done is the last event of a transfer, so the closure is released and nothing can be
        // posted after it.
        wire->emit = nullptr;
    }

    CURLM* multi_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    bool stopped_ = false;
    std::deque<Command> commands_;
    std::unordered_map<CURL*, std::shared_ptr<detail::Wire>> live_; // worker only
};

// ---- curl callbacks (worker thread)

void sendHead(detail::Wire& wire)
{
    detail::Event head;
    head.type = detail::Event::Type::head;
    head.head.status = wire.status;
    head.head.headers = wire.headers;
    wire.headSent = true;
    wire.emit(std::move(head));
}

// Line ends are stripped at the back as well, so a bare "\r\n" becomes empty, which is how
// onHeaderLine() recognises the end of a header block.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// The final head's Content-Length against the cap; bodiless answers declare nothing.
bool declaresTooMuch(const detail::Wire& wire)
{
    // An answer to HEAD or a 304 may give the length of the body a GET would have had, which must
    // not count against the cap.
    if (!wire.maxBody || wire.headOnly || wire.status == 204 || wire.status == 304)
        return false;
    auto length = findHeader(wire.headers, "Content-Length");
    if (!length || length->empty() || !std::all_of(length->begin(), length->end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        return false; // curl itself refuses a malformed length
    // Longer than any cap in digits means larger; no overflow.
    auto digits = length->find_first_not_of('0');
    if (digits == std::string::npos)
        return false;
    if (length->size() - digits > 19)
        return true;
    // At most 19 digits are left here, and these fit 64 unsigned bits, so stoull cannot throw. For
    // "000500" and a cap of 400, digits is 3, the rest is 500 and the answer is refused.
    return std::stoull(length->substr(digits)) > *wire.maxBody;
}

std::string_view withoutLeadingZeros(std::string_view digits)
{
    // The last digit is kept, so "000" becomes "0" and not an empty text, and "042" compares equal
    // to "42".
    while (digits.size() > 1 && digits.front() == '0')
        digits.remove_prefix(1);
    return digits;
}

// RFC 9112 section 6.3: Content-Length values that differ leave the framing unknown, and the response is
// discarded. The same value repeated, in one field line or several, is a list RFC 9110 section 8.6 allows.
bool contentLengthsDiffer(const Headers& headers)
{
    std::optional<std::string_view> first;
    for (const auto& [name, value] : headers) {
        if (!equalsIgnoringCase(name, "Content-Length"))
            continue;
        // "42, 042" is split at the comma into 42 and 42 and passes, while "42, 43" differs, as do
        // two field lines with 42 and 43. Without a comma, substr takes the whole rest.
        std::string_view rest = value;
        while (true) {
            auto comma = rest.find(',');
            auto item = withoutLeadingZeros(trim(rest.substr(0, comma)));
            if (!first)
                first = item;
            else if (item != *first)
                return true;
            if (comma == std::string_view::npos)
                break;
            rest.remove_prefix(comma + 1);
        }
    }
    return false;
}

// curl calls this with one complete header line at a time, line end included. Returning n accepts
// the line; returning 0 makes curl end the transfer with an error.
size_t onHeaderLine(char* data, size_t size, size_t count, void* user)
{
    auto& wire = *static_cast<detail::Wire*>(user);
    size_t n = size * count;
    if (!wire.emit || wire.headSent) // trailers after the body, or a dropped transfer
        return n;
    // The data is not null-terminated, so it is read only through a view of its exact length.
    std::string_view line(data, n);
    // Every header line is data from the server and restarts the idle time-out; the blank line that ends
    // the block counts below, as the head or as activity.
    if (!trim(line).empty())
        wire.emit(detail::Event{});
    if (line.substr(0, 5) == "HTTP/") {
        // A new header block: an interim 1xx, a redirect that curl follows, or the final answer.
        wire.status = 0;
        wire.headers.clear();
        auto space = line.find(' ');
        if (space != std::string_view::npos) {
            // Takes the three characters after the first space and skips what is not a digit:
            // "HTTP/1.1 404 Not Found" gives 4, then 40, then 404. Without a space the status
            // stays 0.
            auto code = line.substr(space + 1, 3);
            int status = 0;
            for (char c : code)
                status = std::isdigit(static_cast<unsigned char>(c)) ? status * 10 + (c - '0') : status;
            wire.status = status;
        }
        return n;
    }
    if (trim(line).empty()) {
        // A redirect's body is read too (and its connection kept), so its framing counts as well.
        if (wire.status >= 200 && contentLengthsDiffer(wire.headers)) {
            wire.badFraming = true;
            return 0; // before a byte of the body is read
        }
        // curl goes on to the target of a redirect that has a Location, so that head is not the
        // answer and is not shown to the caller. A redirect status without a Location counts as
        // final.
        bool followed = isRedirect(wire.status) && findHeader(wire.headers, "Location");
        if (wire.status >= 200 && !followed) {
            if (declaresTooMuch(wire)) {
                wire.tooLarge = true;
                return 0; // ends the transfer before a byte of the body is read
            }
            sendHead(wire);
        } else {
            detail::Event activity;
            wire.emit(std::move(activity));
        }
        return n;
    }
    // A folded line continues the header before it and is joined to its value with one space. The
    // line has a front() because the branch above has already returned for blank ones.
    if ((line.front() == ' ' || line.front() == '\t') && !wire.headers.empty()) {
        wire.headers.back().second += " " + std::string(trim(line));
        return n;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return n;
    // Only the first colon separates, so a value such as 12:30 keeps its own.
    wire.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto& wire = *static_cast<detail::Wire*>(user);
    size_t n = size * count;
    if (!wire.emit)
        return n;
    // Paused by the caller, or because the main loop has not yet taken what was posted: curl keeps this
    // block and hands it over again after the unpause, and the server waits.
    if (wire.pauseRequested.load() || wire.undelivered.load() >= HttpClient::undeliveredLimit) {
        wire.pausedInCurl = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Written as a subtraction because received + n could overflow, while received never exceeds
    // the cap. With a cap of 1000 and 900 received, a block of 100 passes and one of 101 ends the
    // transfer.
    if (wire.maxBody && n > *wire.maxBody - wire.received) {
        wire.tooLarge = true;
        return 0; // curl ends the transfer with a write error, mapped to responseTooLarge
    }
    // Counted only after the pause check, since curl hands a paused block over again and it would
    // otherwise count twice.
    wire.received += n;
    if (!wire.headSent)
        sendHead(wire);
    detail::Event event;
    event.type = detail::Event::Type::data;
    event.data.assign(data, n);
    // Added before the event is posted; otherwise the loop could subtract the bytes first and wrap
    // the unsigned counter.
    wire.undelivered += n;
    wire.emit(std::move(event));
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
{
    auto& wire = *static_cast<detail::Wire*>(user);
    // curl also calls this when nothing has moved, so activity is reported only when the upload
    // has grown. It keeps a long upload, during which the server sends nothing, from running into
    // the idle time-out.
    if (uploaded > wire.uploaded && wire.emit) {
        wire.uploaded = uploaded;
        wire.emit(detail::Event{});
    }
    return 0;
}

bool isToken(std::string_view s)
{
    // Space, colon and line ends are not in the set, so a method or header name that passes cannot
    // end early and start something else. An empty text is refused too.
    static constexpr std::string_view extra = "!#$%&'*+-.^_`|~";
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || extra.find(c) != std::string_view::npos;
    });
}

bool isSafeValue(std::string_view s)
{
    // The length is given because the literal contains a null character; without it the view would
    // stop after the line feed and a null in the value would pass.
    return s.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Refuses what would let a caller's text rewrite the request line or add headers of its own.
std::optional<HttpError> validate(const Request& request)
{
    if (!isToken(request.method))
        return HttpError(ErrorKind::other, "invalid HTTP method");
    if (!isSafeValue(request.url))
        return HttpError(ErrorKind::other, "invalid URL");
    // The message repeats the name only if it is a token: a bad value of X-Test gives "invalid
    // header X-Test", a bad name gives "invalid header name".
    for (const auto& [name, value] : request.headers)
        if (!isToken(name) || !isSafeValue(value))
            return HttpError(ErrorKind::other, "invalid header " + std::string(isToken(name) ? name : "name"));
    return std::nullopt;
}

// Takes url, method and body out of the request by move, so validate() must have seen it before.
// It runs before the hand-over, while the worker does not know the handle yet.
std::shared_ptr<detail::Wire> makeWire(Request& request)
{
    auto wire = std::make_shared<detail::Wire>();
    wire->url = std::move(request.url);
    wire->method = std::move(request.method);
    wire->body = std::move(request.body);
    wire->maxBody = request.maxBodyBytes;
    wire->headOnly = wire->method == "HEAD";
    CURL* e = curl_easy_init();
    wire->easy = e;
    curl_easy_setopt(e, CURLOPT_URL, wire->url.c_str());
    // Set for the first URL and, in the next line, for redirects, so that a Location header cannot
    // lead curl to another scheme such as file or ftp.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 16L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps curl from using signals, which do not go well with a transfer on a thread of its own.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Time-outs belong to the platform clock; curl only keeps its own connect limit.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 0L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, wire->errorBuffer);
    curl_easy_setopt(e, CURLOPT_PRIVATE, wire.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &onHeaderLine);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, wire.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, wire.get());
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, wire.get());
    // curl calls the progress function only when this is off.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    const auto& m = wire->method;
    // POST, PUT and PATCH count as sending a body even when it is empty, so the server is told a
    // length of 0.
    bool sendsBody = !wire->body.empty() || m == "POST" || m == "PUT" || m == "PATCH";
    if (m == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (m == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
    } else if (m != "GET" || sendsBody) {
        // CURLOPT_POSTFIELDS turns a request into a POST, so a GET with a body needs its method
        // set by name, as do PUT, PATCH and DELETE.
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    }
    if (sendsBody && m != "HEAD") {
        // The size is given separately below, so the body may contain null bytes; without it curl
        // would measure the text up to the first one.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, wire->body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(wire->body.size()));
    }

    bool hasContentType = false, hasExpect = false;
    for (const auto& [name, value] : request.headers) {
        hasContentType = hasContentType || equalsIgnoringCase(name, "Content-Type");
        hasExpect = hasExpect || equalsIgnoringCase(name, "Expect");
        // "Name;" is curl's way of sending a header with an empty value.
        auto line = value.empty() ? name + ";" : name + ": " + value;
        // curl copies the line, so the temporary may go. The result must be stored, because the
        // first append creates the list.
        wire->headerList = curl_slist_append(wire->headerList, line.c_str());
    }
    // Neither a form content type nor a 100-continue round trip that the caller did not ask for.
    if (sendsBody && !hasContentType)
        wire->headerList = curl_slist_append(wire->headerList, "Content-Type:");
    // A name and colon with nothing after them tell curl to leave out a header that it would
    // otherwise add by itself.
    if (!hasExpect)
        wire->headerList = curl_slist_append(wire->headerList, "Expect:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, wire->headerList);
    return wire;
}

} // namespace

// ---- main-loop side

namespace detail {

// The loop's side of a transfer. The client's map keeps it alive until its completion runs, while
// the Transfer and the posted closures hold it weakly and do nothing once it is gone.
struct Job {
    std::uint64_t id = 0;
    std::weak_ptr<HttpClient::Impl> client;
    std::shared_ptr<Wire> wire;
    StreamHandlers handlers;
    Clock::duration idleTimeout{};
    std::optional<Timer> idleTimer;
    std::optional<Timer> totalTimer;
    Clock::time_point lastActivity{};
    bool suspended = false;
    bool finished = false;
    bool flushScheduled = false;
    // Events that came during a suspension, or while earlier ones were still waiting; they are
    // handed out in their order of arrival.
    std::deque<Event> held;
    // Virtual time waits for the answer while the loop waits for it, not while the loop has suspended it.
    OffLoopWork::Token inFlight;
};

} // namespace detail

// Held by shared_ptr so that timers and posted closures can hold it weakly and notice that the
// client is gone. Its members have no lock: of its code, the worker runs only the emit closure,
// which merely posts to the loop.
struct HttpClient::Impl : std::enable_shared_from_this<HttpClient::Impl> {
    explicit Impl(asio::io_context& context) : io(context) {}
    ~Impl() { shutdown(); }

    asio::io_context& io;
    std::optional<CurlWorker> worker{std::in_place};
    std::unordered_map<std::uint64_t, std::shared_ptr<detail::Job>> jobs;
    std::uint64_t nextId = 1;
    bool down = false;

    void shutdown()
    {
        if (down)
            return;
        down = true;
        worker.reset(); // joins the thread; nothing is posted after this
        // Moved out before anything is destroyed, because a dying handler may run code that comes
        // back to this client; it then finds no jobs and the client marked as down.
        auto dropped = std::move(jobs);
        jobs.clear();
        for (auto& [id, job] : dropped) {
            job->finished = true;
            job->held.clear();
        }
        dropped.clear(); // handlers die here, uncalled
    }

    // Returns a job in each case. With a stopped client or an invalid request the job is finished
    // at once, but its onComplete is still posted, so no handler runs before start() has returned.
    std::shared_ptr<detail::Job> start(Request request, StreamHandlers handlers)
    {
        auto job = std::make_shared<detail::Job>();
        job->id = nextId++;
        job->client = weak_from_this();
        job->handlers = std::move(handlers);
        jobs[job->id] = job;
        if (down) {
            fail(job, HttpError(ErrorKind::cancelled, "HTTP client stopped"));
            return job;
        }
        if (auto invalid = validate(request)) {
            fail(job, *invalid);
            return job;
        }
        // Beyond a century a time-out means none (and the deadline arithmetic cannot overflow).
        constexpr Clock::duration forever = std::chrono::hours(24 * 365 * 100);
        // Zero stands for no idle time-out, since the timer below is created only for a positive
        // duration.
        job->idleTimeout = request.timeout < forever ? request.timeout : Clock::duration::zero();
        // A plain duration beside a flag: GCC 12 misreads a copied optional's payload as uninitialised here.
        const bool bounded = request.totalTimeout && *request.totalTimeout < forever;
        const Clock::duration total = bounded ? *request.totalTimeout : Clock::duration::zero();
        job->wire = makeWire(request);
        // The closure below is stored in the Wire, which the job owns, so a strong pointer to the
        // job would form a cycle and keep both alive.
        std::weak_ptr<detail::Job> weak = job;
        auto self = weak_from_this();
        job->wire->emit = [self, weak, &io = io](detail::Event event) {
            asio::post(io, [self, weak, event = std::move(event)]() mutable {
                auto impl = self.lock();
                auto j = weak.lock();
                if (impl && j)
                    impl->deliver(j, std::move(event));
            });
        };
        job->lastActivity = Clock::now();
        if (job->idleTimeout > Clock::duration::zero()) {
            job->idleTimer.emplace(io);
            armIdle(job);
        }
        if (bounded) {
            job->totalTimer.emplace(io);
            // The total time runs on during a suspension, unlike the idle time.
            job->totalTimer->expires_after(total);
            job->totalTimer->async_wait([self, weak](const boost::system::error_code& ec) {
                auto impl = self.lock();
                auto j = weak.lock();
                if (!ec && impl && j)
                    impl->fail(j, HttpError(ErrorKind::timedOut));
            });
        }
        job->inFlight = OffLoopWork::begin("HTTP transfer", OffLoopWork::Kind::networkWait);
        // The hand-over comes last: emit must be in place before curl's first callback, and the
        // Wire's plain fields belong to the worker from here on.
        worker->add(job->wire);
        return job;
    }

    // Events do not touch the timer, they only move lastActivity, and the timer looks at it when
    // it fires. With a time-out of 60 s and the last event at 50 s, it fires at 60 s, finds the
    // deadline at 110 s and waits again.
    void armIdle(const std::shared_ptr<detail::Job>& job)
    {
        std::weak_ptr<detail::Job> weak = job;
        auto self = weak_from_this();
        // This cancels a wait that is still pending, whose handler then gets an error and returns,
        // so resume() can call armIdle() while an earlier wait is running.
        job->idleTimer->expires_at(job->lastActivity + job->idleTimeout);
        job->idleTimer->async_wait([self, weak](const boost::system::error_code& ec) {
            auto impl = self.lock();
            auto j = weak.lock();
            if (ec || !impl || !j || j->finished || j->suspended)
                return; // a suspended transfer is re-armed by resume()
            if (Clock::now() >= j->lastActivity + j->idleTimeout)
                impl->fail(j, HttpError(ErrorKind::timedOut));
            else
                impl->armIdle(j);
        });
    }

    void deliver(const std::shared_ptr<detail::Job>& job, detail::Event event)
    {
        if (job->finished)
            return;
        if (!job->suspended)
            job->lastActivity = Clock::now();
        if (event.type == detail::Event::Type::activity)
            return;
        // An event also has to queue when the transfer runs again but older events are still
        // waiting, or it would overtake them.
        if (job->suspended || !job->held.empty()) {
            job->held.push_back(std::move(event));
            scheduleFlush(job);
            return;
        }
        handle(job, std::move(event));
    }

    void handle(const std::shared_ptr<detail::Job>& job, detail::Event event)
    {
        switch (event.type) {
        case detail::Event::Type::head:
            if (job->handlers.onResponse)
                job->handlers.onResponse(event.head);
            break;
        case detail::Event::Type::data:
            taken(job, event.data.size());
            if (job->handlers.onData)
                job->handlers.onData(event.data);
            break;
        case detail::Event::Type::done:
            // The worker is through with the transfer once it has sent done, so the Wire is let go
            // first and fail() queues no remove for it.
            job->wire.reset();
            fail(job, std::move(event.error));
            break;
        case detail::Event::Type::activity:
            break;
        }
    }

    // Counts a block as handed over (before its handler runs, which may drop the client) and lets the
    // network transfer go on once the backlog has fallen below the limit.
    void taken(const std::shared_ptr<detail::Job>& job, std::size_t bytes)
    {
        if (!job->wire)
            return;
        // fetch_sub returns the old count. Were the limit 100 bytes, a block of 30 out of 120
        // would leave 90 and send the unpause; later blocks start below the limit and send none.
        // During a suspension resume() does it instead.
        auto before = job->wire->undelivered.fetch_sub(bytes);
        if (before >= undeliveredLimit && before - bytes < undeliveredLimit && !job->suspended && worker)
            worker->unpause(job->wire);
    }

    std::size_t undelivered() const
    {
        std::size_t total = 0;
        for (const auto& [id, job] : jobs)
            if (job->wire && !job->finished)
                total += job->wire->undelivered.load();
        return total;
    }

    void scheduleFlush(const std::shared_ptr<detail::Job>& job)
    {
        if (job->suspended || job->flushScheduled || job->held.empty())
            return;
        // One flush empties the whole queue, so no second one is posted while it is pending. It is
        // posted and not run here, so that resume() returns before a handler is called.
        job->flushScheduled = true;
        std::weak_ptr<detail::Job> weak = job;
        asio::post(io, [self = weak_from_this(), weak] {
            auto impl = self.lock();
            auto j = weak.lock();
            if (!impl || !j)
                return;
            j->flushScheduled = false;
            // A handler may suspend, cancel or even drop the client; check before each event.
            while (!j->finished && !j->suspended && !j->held.empty() && !impl->down) {
                // Taken out of the queue before it is handled, since the handler may cancel the
                // transfer, and fail() clears the queue.
                auto event = std::move(j->held.front());
                j->held.pop_front();
                impl->handle(j, std::move(event));
            }
        });
    }

    // Ends the job (error or, with nullopt, success) and posts its completion.
    void fail(const std::shared_ptr<detail::Job>& job, std::optional<HttpError> error)
    {
        if (job->finished)
            return;
        // Set before all else, so a later call, such as a cancel after a time-out, does nothing
        // and onComplete runs at most once.
        job->finished = true;
        job->held.clear();
        job->inFlight.release();
        if (job->idleTimer)
            job->idleTimer->cancel();
        if (job->totalTimer)
            job->totalTimer->cancel();
        if (job->wire) {
            job->wire->pauseRequested.store(false);
            if (worker)
                worker->remove(job->wire);
            // The worker has its own references, in the queued command and in live_, so the Wire
            // is not freed while curl still uses it.
            job->wire.reset();
        }
        // The completion is posted, so that cancel() returns before the handler runs. Until then
        // the job stays in the map, which keeps its handlers alive.
        std::weak_ptr<detail::Job> weak = job;
        asio::post(io, [self = weak_from_this(), weak, error = std::move(error)]() mutable {
            auto impl = self.lock();
            auto j = weak.lock();
            if (!impl || !j)
                return;
            // The job leaves the map and its handler is moved out before the call, so the handler
            // may start transfers or drop the client; impl and j keep both objects alive until it
            // returns.
            impl->jobs.erase(j->id);
            if (auto done = std::move(j->handlers.onComplete))
                done(std::move(error));
            j->handlers = {};
        });
    }

    void suspend(const std::shared_ptr<detail::Job>& job)
    {
        if (job->finished || job->suspended)
            return;
        // On the loop this works at once, as deliver() holds back what comes later. The pause flag
        // below takes effect only when curl next has a block of the body.
        job->suspended = true;
        job->inFlight.release();
        if (job->wire)
            job->wire->pauseRequested.store(true);
    }

    void resume(const std::shared_ptr<detail::Job>& job)
    {
        if (job->finished || !job->suspended)
            return;
        job->suspended = false;
        job->inFlight = OffLoopWork::begin("HTTP transfer", OffLoopWork::Kind::networkWait);
        // The idle time starts afresh, so the time spent suspended does not count against it.
        job->lastActivity = Clock::now();
        if (job->idleTimer)
            armIdle(job);
        if (job->wire) {
            job->wire->pauseRequested.store(false);
            // Sent after the flag is cleared, or the worker could still find it set and leave curl
            // paused. If done is already among the held events, the worker no longer lists the
            // handle and ignores this.
            worker->unpause(job->wire);
        }
        scheduleFlush(job);
    }

    std::size_t active() const
    {
        // Finished jobs stay in the map until their posted completion has run, so the size of the
        // map would count too many.
        return std::count_if(jobs.begin(), jobs.end(), [](const auto& entry) { return !entry.second->finished; });
    }
};

// ---- the io_context's record of its clients

namespace {

// Lives inside the runtime's io_context, so that a client still alive when the io_context goes away
// stops its worker before the io_context's queue is torn down.
class HttpService : public asio::execution_context::service {
public:
    // asio uses this id to find the service, and keeps one instance of it for each context.
    static asio::execution_context::id id;

    explicit HttpService(asio::execution_context& context) : asio::execution_context::service(context) {}

    void add(std::weak_ptr<HttpClient::Impl> impl)
    {
        std::lock_guard lock(mutex);
        clients.erase(std::remove_if(clients.begin(), clients.end(), [](auto& w) { return w.expired(); }),
                      clients.end());
        clients.push_back(std::move(impl));
    }

    std::mutex mutex;
    std::vector<std::weak_ptr<HttpClient::Impl>> clients;
    std::unique_ptr<HttpClient> shared;

private:
    void shutdown() override
    {
        // Both are moved out under the lock and stopped outside it, since joining a worker can
        // take a while and dying handlers may run code that needs the lock.
        std::unique_ptr<HttpClient> client;
        std::vector<std::weak_ptr<HttpClient::Impl>> all;
        {
            std::lock_guard lock(mutex);
            client = std::move(shared);
            all.swap(clients);
        }
        // The destructor of the shared client shuts its Impl down. If something still holds that
        // Impl, the loop below finds it again, and the second shutdown() returns at once.
        client.reset();
        for (auto& weak : all)
            if (auto impl = weak.lock())
                impl->shutdown();
    }
};

asio::execution_context::id HttpService::id;

// Makes looking up and creating the shared client one step, so that two threads cannot both create
// one. Where both locks are needed, this one is taken before the service's mutex.
std::mutex sharedMutex;

} // namespace

// ---- HttpClient

HttpClient::HttpClient(Runtime& runtime) : impl_(std::make_shared<Impl>(runtime.io()))
{
    asio::use_service<HttpService>(runtime.io()).add(impl_);
}

HttpClient::~HttpClient()
{
    impl_->shutdown();
}

HttpClient& HttpClient::shared()
{
    std::lock_guard lock(sharedMutex);
    auto& runtime = Runtime::shared();
    auto& service = asio::use_service<HttpService>(runtime.io());
    HttpClient* client = nullptr;
    {
        std::lock_guard serviceLock(service.mutex);
        client = service.shared.get();
    }
    if (!client) {
        // Made without holding the service's mutex, because the constructor calls add(), which
        // locks it, and a std::mutex cannot be locked twice by one thread.
        auto made = std::make_unique<HttpClient>(runtime);
        client = made.get();
        std::lock_guard serviceLock(service.mutex);
        service.shared = std::move(made);
    }
    return *client;
}

void HttpClient::resetShared()
{
    std::unique_ptr<HttpClient> old;
    {
        std::lock_guard lock(sharedMutex);
        auto& service = asio::use_service<HttpService>(Runtime::shared().io());
        std::lock_guard serviceLock(service.mutex);
        old = std::move(service.shared);
    }
    // Destroyed after both locks are released, as the destructor joins the worker and destroys the
    // handlers of open transfers.
    old.reset();
}

std::shared_ptr<Transfer> HttpClient::stream(Request request, StreamHandlers handlers)
{
    auto transfer = std::make_shared<Transfer>();
    transfer->job_ = impl_->start(std::move(request), std::move(handlers));
    return transfer;
}

namespace {

struct Collected {
    Response response;
};

// Handlers that gather the whole response; the caller adds onComplete.
StreamHandlers collectInto(const std::shared_ptr<Collected>& collected)
{
    StreamHandlers handlers;
    handlers.onResponse = [collected](const Response& head) {
        collected->response.status = head.status;
        collected->response.headers = head.headers;
    };
    handlers.onData = [collected](std::string_view chunk) { collected->response.body.append(chunk); };
    return handlers;
}

} // namespace

void HttpClient::send(Request request, std::function<void(std::variant<Response, HttpError>)> done)
{
    auto collected = std::make_shared<Collected>();
    auto handlers = collectInto(collected);
    // The completion comes after all data, so the gathered response can be moved out. On an error
    // the part received so far is dropped.
    handlers.onComplete = [collected, done = std::move(done)](std::optional<HttpError> error) {
        if (!done)
            return;
        if (error)
            done(std::move(*error));
        else
            done(std::move(collected->response));
    };
    impl_->start(std::move(request), std::move(handlers));
}

awaitable<Response> HttpClient::send(Request request)
{
    // This copy in the coroutine frame keeps the Impl alive even if the HttpClient is destroyed
    // during the wait.
    auto impl = impl_;
    auto initiate = [impl](auto handler, Request req) {
        using Handler = decltype(handler);
        // Read before the handler is moved into the holder, since a moved-from handler can no
        // longer be asked for its slot.
        auto slot = asio::get_associated_cancellation_slot(handler);
        // The coroutine's handler can only be moved, but std::function needs something that can be
        // copied, so the closure copies a shared_ptr instead. The optional is emptied on
        // completion, so the handler cannot be called twice.
        auto holder = std::make_shared<std::optional<Handler>>(std::move(handler));
        auto collected = std::make_shared<Collected>();
        auto handlers = collectInto(collected);
        handlers.onComplete = [holder, collected, slot,
                               ioExecutor = impl->io.get_executor()](std::optional<HttpError> error) mutable {
            if (!*holder)
                return;
            // The cancel closure is taken off before the coroutine goes on, because its next
            // operation may use the same slot.
            if (slot.is_connected())
                slot.clear();
            auto h = std::move(**holder);
            holder->reset();
            // The awaiting coroutine gets the error as an exception: co_await throws the
            // HttpError, and the empty response beside it is not used.
            std::exception_ptr failure = error ? std::make_exception_ptr(std::move(*error)) : nullptr;
            auto response = error ? Response{} : std::move(collected->response);
            // Resume the coroutine on its own executor (a strand, say), inline when already there.
            auto executor = asio::get_associated_executor(h, ioExecutor);
            asio::dispatch(executor, [h = std::move(h), failure, response = std::move(response)]() mutable {
                std::move(h)(failure, std::move(response));
            });
        };
        auto job = impl->start(std::move(req), std::move(handlers));
        // A job that start() has already failed needs no cancel closure, as its completion is on
        // the way.
        if (slot.is_connected() && !job->finished) {
            std::weak_ptr<detail::Job> weak = job;
            std::weak_ptr<Impl> weakImpl = impl;
            slot.assign([weak, weakImpl](asio::cancellation_type type) {
                if (type == asio::cancellation_type::none)
                    return;
                auto i = weakImpl.lock();
                auto j = weak.lock();
                if (i && j)
                    i->fail(j, HttpError(ErrorKind::cancelled));
            });
        }
    };
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, Response)>(
        initiate, asio::use_awaitable, std::move(request));
}

std::size_t HttpClient::activeTransfers() const
{
    return impl_->active();
}

std::size_t HttpClient::undeliveredBytes() const
{
    return impl_->undelivered();
}

// ---- Transfer

void Transfer::suspend()
{
    // Both links are weak, so a call after the completion, or after the client is gone, does
    // nothing; the same holds for resume() and cancel().
    if (auto job = job_.lock())
        if (auto impl = job->client.lock())
            impl->suspend(job);
}

void Transfer::resume()
{
    if (auto job = job_.lock())
        if (auto impl = job->client.lock())
            impl->resume(job);
}

void Transfer::cancel()
{
    if (auto job = job_.lock())
        if (auto impl = job->client.lock())
            impl->fail(job, HttpError(ErrorKind::cancelled));
}

bool Transfer::suspended() const
{
    auto job = job_.lock();
    return job && job->suspended && !job->finished;
}

bool Transfer::finished() const
{
    auto job = job_.lock();
    // A job that no longer exists has completed or was dropped with its client, so it counts as
    // finished.
    return !job || job->finished;
}

} // namespace vorlen::http
