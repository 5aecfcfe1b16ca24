/*
 * Performs one blocking libcurl request for the HTTP transports. Headers are built into an owned
 * curl_slist, the answer collects into a capped buffer, and a progress callback polls the
 * request's cancel flag. Failures become HttpError naming the URL without its query; a status of
 * 400 or more throws with at most 200 bytes of the repaired body.
 */
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "sync/received_lines.h"
#include "text/utf8.h"
#include "transports/http_client.h"

namespace mesh_sync {

namespace {

// No relay or MeshChat answer comes near this; a larger one is a fault, not data.
constexpr std::size_t MAX_ANSWER_BYTES = 16u << 20;
// Bytes of an error answer kept in the exception text.
constexpr std::size_t ERROR_BODY_CHARS = 200;

void global_init_once() {
    static std::once_flag once;
    // curl_global_init is not thread-safe, so call_once runs it once even when several threads
    // make their first requests together.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Answer {
    std::string body;
    bool too_large = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<Answer*>(user);
    const size_t bytes = size * count;
    // Returning fewer bytes than offered makes libcurl abort the transfer; too_large lets
    // http_fetch report the cap rather than a bare write error.
    if (answer->body.size() + bytes > MAX_ANSWER_BYTES) {
        answer->too_large = true;
        return 0;
    }
    answer->body.append(data, bytes);
    return bytes;
}

int check_cancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    // A non-zero return aborts the transfer, which curl_easy_perform reports as a failure.
    return cancel != nullptr && cancel->load() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// The URL without its query, which is enough to say where a failure happened.
std::string_view where(std::string_view url) { return url.substr(0, url.find('?')); }

}  // namespace

std::string http_fetch(const HttpRequest& request) {
    global_init_once();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw HttpError("cannot create an HTTP request");
    CURL* h = curl.get();

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const auto& header : request.headers) {
        curl_slist* grown = curl_slist_append(headers.get(), header.c_str());
        if (grown == nullptr) throw HttpError("cannot build the request headers");
        // curl_slist_append gives the list's head, so the pointer is released and taken back;
        // after a failed append the old list is still owned and freed.
        headers.release();
        headers.reset(grown);
    }

    Answer answer;
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for time-outs, which matters when requests run on several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Loopback never goes through a proxy; anything else follows the environment.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    // A timeout of 8.0 gives 8000 ms for the whole exchange.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout * 1000.0));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file.c_str());
    if (request.cancel != nullptr) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, check_cancel);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, request.cancel);
        // libcurl calls the progress callback only with NOPROGRESS off.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
    if (request.post) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    }

    const CURLcode code = curl_easy_perform(h);
    // Checked before the code, because an answer over the cap also makes perform fail with a write
    // error.
    if (answer.too_large) {
        throw HttpError("answer from " + std::string(where(request.url)) + " is too large");
    }
    if (code != CURLE_OK) {
        const std::string detail = error[0] != '\0' ? error : curl_easy_strerror(code);
        throw HttpError(detail + " (" + std::string(where(request.url)) + ")");
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // The body is repaired before truncation; a cut at 200 bytes may split a character, hence the
    // second repair.
    std::string text = text_base::utf8_repair(answer.body);
    if (status >= 400) {
        if (text.size() > ERROR_BODY_CHARS) text.resize(ERROR_BODY_CHARS);
        throw HttpError("HTTP " + std::to_string(status) + " from " +
                        std::string(where(request.url)) + ": " + text_base::utf8_repair(text));
    }
    return text;
}

}  // namespace mesh_sync
