/*
 * Wraps an expat parser so that zip chunks come in through consume and elements go out to a
 * subclass's virtual handlers. Static thunks recover the object from expat's user data and run
 * each handler under a guard that holds back exceptions. After the last chunk, finish must be
 * called to detect a truncated document; parse_from does both steps.
 */
#include "tabular/xml_stream.hpp"

#include <expat.h>

#include <cstring>
#include <exception>

#include "tabular/load_error.hpp"

namespace zarvo::tabular {
namespace {

XML_Parser as_parser(void* p) { return static_cast<XML_Parser>(p); }

// Exceptions must not cross expat's C frames: a handler's failure is parked, the parser stopped,
// and the failure rethrown once expat has returned.
struct Pending {
    std::exception_ptr error;
};
// Points at the Pending of the innermost consume or finish on this thread; each saves the outer
// value and puts it back, so a handler may itself run another stream.
thread_local Pending* t_pending = nullptr;

// Runs a handler on expat's behalf: what it throws is parked and the parse stopped.
template <class Handler>
void parked(void* parser, Handler&& handler) {
    try {
        handler();
    } catch (...) {
        if (t_pending) t_pending->error = std::current_exception();
        // XML_FALSE makes the stop final, and XML_Parse then returns an error status to consume or
        // finish.
        XML_StopParser(as_parser(parser), XML_FALSE);
    }
}

}  // namespace

const char* local_name(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

XmlStream::XmlStream(std::string member) : member_(std::move(member)), parser_(XML_ParserCreate(nullptr)) {
    // Expat keeps this address, so the object must stay where it is; the deleted copy operations
    // ensure that.
    XML_SetUserData(as_parser(parser_), this);
    XML_SetElementHandler(as_parser(parser_), &XmlStream::start_thunk, &XmlStream::end_thunk);
    XML_SetCharacterDataHandler(as_parser(parser_), &XmlStream::text_thunk);
}

XmlStream::~XmlStream() { XML_ParserFree(as_parser(parser_)); }

// Expat passes names and values alternately, ending with null, hence the step of two. The returned
// value lives only as long as the handler call.
const char* XmlStream::attribute(const char** attributes, const char* name) {
    for (size_t i = 0; attributes[i]; i += 2)
        if (std::strcmp(local_name(attributes[i]), name) == 0) return attributes[i + 1];
    return nullptr;
}

void XmlStream::start_thunk(void* self, const char* name, const char** attributes) {
    auto* stream = static_cast<XmlStream*>(self);
    parked(stream->parser_, [&] { stream->on_start(local_name(name), attributes); });
}

void XmlStream::end_thunk(void* self, const char* name) {
    auto* stream = static_cast<XmlStream*>(self);
    parked(stream->parser_, [&] { stream->on_end(local_name(name)); });
}

void XmlStream::text_thunk(void* self, const char* data, int length) {
    auto* stream = static_cast<XmlStream*>(self);
    parked(stream->parser_, [&] { stream->on_text(data, length); });
}

void XmlStream::fail(const std::string& message) const {
    XML_Parser p = as_parser(parser_);
    throw LoadError(LoadErrorKind::xml, member_ + ": " + message + " at line " +
                                            std::to_string(XML_GetCurrentLineNumber(p)) + ", column " +
                                            std::to_string(XML_GetCurrentColumnNumber(p)));
}

void XmlStream::raise() const {
    XML_Parser p = as_parser(parser_);
    fail(XML_ErrorString(XML_GetErrorCode(p)));
}

void XmlStream::consume(const char* data, size_t size) {
    Pending pending;
    Pending* outer = t_pending;
    t_pending = &pending;
    while (size > 0) {
        // XML_Parse takes an int length, so larger input is fed in pieces of at most 1 GiB.
        const int n = static_cast<int>(size > (1u << 30) ? (1u << 30) : size);
        const XML_Status status = XML_Parse(as_parser(parser_), data, n, XML_FALSE);
        if (status != XML_STATUS_OK) {
            // Restored before throwing, or `t_pending` would point to a dead stack frame.
            t_pending = outer;
            // The handler's own exception comes first; expat would only report that parsing was
            // aborted.
            if (pending.error) std::rethrow_exception(pending.error);
            raise();
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    t_pending = outer;
}

void XmlStream::finish() {
    Pending pending;
    Pending* outer = t_pending;
    t_pending = &pending;
    // An empty final call tells expat that no more input follows, which exposes elements left
    // open.
    const XML_Status status = XML_Parse(as_parser(parser_), nullptr, 0, XML_TRUE);
    t_pending = outer;
    if (pending.error) std::rethrow_exception(pending.error);
    if (status != XML_STATUS_OK) raise();
}

void XmlStream::parse_from(ZipMemberReader& zip) {
    zip.read(member_, *this);
    finish();
}

}  // namespace zarvo::tabular
