// The klov:// scheme handler that answers the page's requests from the embedded files.
#include "shell/scheme.h"

#include "shell/channel.h"

#include <string>

namespace klov {

namespace {

// Answers one request for the page: a URI outside the app's origin, or a path serve_page_file
// cannot serve, finishes the request with a not-found error naming the URI and the reason;
// otherwise the file's body is streamed back with its content type.
void answer(WebKitURISchemeRequest* request, std::span<const EmbeddedFile> files) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // Only the app's own origin is served; "klov://elsewhere/..." is not the page.
    auto file = is_app_uri(uri) ? serve_page_file(files, webkit_uri_scheme_request_get_path(request))
                                : std::unexpected(std::string("not the app's origin"));
    if (!file) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s: %s", uri, file.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The body is moved onto the heap and owned by the GBytes, whose free function deletes it when
    // the last reference goes, so the stream can still read it after this function has returned.
    auto* body = new std::string(std::move(file->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    const std::string type(file->content_type);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    // Also as a header, so that the page's own requests (fetch) see the type too.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The references taken here are dropped once the request has been finished with the response.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

} // namespace

// The span is copied onto the heap as the handler's data and deleted by the destroy callback with
// the registration; it only views the files, which is why they must outlive the context.
void register_page_scheme(WebKitWebContext* context, std::span<const EmbeddedFile> files) {
    auto* table = new std::span<const EmbeddedFile>(files);
    webkit_web_context_register_uri_scheme(
        context, std::string(kAppScheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) {
            answer(request, *static_cast<std::span<const EmbeddedFile>*>(data));
        },
        table, [](gpointer data) { delete static_cast<std::span<const EmbeddedFile>*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kAppScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kAppScheme).c_str());
}

} // namespace klov
