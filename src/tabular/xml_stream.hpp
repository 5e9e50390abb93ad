#pragma once

#include <string>

#include "tabular/zip_member_reader.hpp"

namespace zarvo::tabular {

/// Parses one XML member as a stream with expat, handing elements to the subclass with their
/// namespace prefixes removed. Malformed or truncated XML is an Xml `LoadError` naming the member.
class XmlStream : public ChunkSink {
public:
    explicit XmlStream(std::string member);
    ~XmlStream() override;
    XmlStream(const XmlStream&) = delete;
    XmlStream& operator=(const XmlStream&) = delete;

    void consume(const char* data, size_t size) final;
    /// Ends the document; throws when it is incomplete.
    void finish();

    /// Reads `member` from `zip` through this parser, start to end.
    void parse_from(ZipMemberReader& zip);

protected:
    virtual void on_start(const char* name, const char** attributes) = 0;
    virtual void on_end(const char* name) = 0;
    virtual void on_text(const char* /*data*/, int /*length*/) {}
    /// Lets a handler fail the load with an Xml error at the current position.
    [[noreturn]] void fail(const std::string& message) const;

    /// The value of the attribute with that local name, or null.
    static const char* attribute(const char** attributes, const char* name);

private:
    static void start_thunk(void* self, const char* name, const char** attributes);
    static void end_thunk(void* self, const char* name);
    static void text_thunk(void* self, const char* data, int length);
    [[noreturn]] void raise() const;

    std::string member_;
    void* parser_;
};

/// The part of a qualified name after its prefix.
const char* local_name(const char* name);

}  // namespace zarvo::tabular
