#include "ElementXml.h"

#include "InputFile.h"

#include <cstdio>

namespace SerUpdate {

namespace {

// Thrown by Parser and caught in parseElementXml. Offset counts bytes from the start of the whole
// input, a byte-order mark included, because locate() counts from there too.
struct ParseError {
    std::size_t Offset;
    std::string Message;
};

// The four characters XML counts as white space. std::isspace would also take vertical tab and
// form feed, and depends on the locale.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Plain range tests: a byte of 0x80 or more fails them whether char is signed or not, so names
// stay ASCII.
bool isNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A character XML 1.0 allows in a document.
bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Checks no range, so c must have passed isXmlChar. The first byte marks the length and holds the
// highest bits, each later byte holds six more: U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// True for empty text as well, which lets openChild accept a parent that has no text yet.
bool isWhitespaceOnly(std::string_view text) {
    for (char c : text)
        if (!isSpace(c))
            return false;
    return true;
}

// Line and column (in characters) of a byte offset; CR LF, CR and LF each end a line.
void locate(std::string_view bytes, std::size_t offset, int& line, int& column) {
    line = 1;
    column = 1;
    for (std::size_t i = 0; i < offset && i < bytes.size(); ++i) {
        const char c = bytes[i];
        // A CR directly before an LF is passed over, so the pair ends one line, at its LF; a CR as
        // the last byte counts by itself.
        if (c == '\n' || (c == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n'))) {
            ++line;
            column = 1;
        } else if (c != '\r' && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            // Continuation bytes (10xxxxxx) do not get here, so a character of several bytes moves
            // the column by one.
            ++column;
        }
    }
}

// Holds only a view, so the bytes must outlive it. It serves one document: run() does not reset
// the position or the counters.
class Parser {
public:
    explicit Parser(std::string_view bytes) : in_(bytes) {}

    TXmlElement run() {
        if (in_.starts_with("\xEF\xBB\xBF"))
            pos_ = 3;
        else if (in_.starts_with("\xFF\xFE") || in_.starts_with("\xFE\xFF"))
            fail("UTF-16 is not supported (only UTF-8)");
        // The white space tells the declaration from a processing instruction such as
        // <?xml-stylesheet ?>, which is left for readMisc to refuse. As this is tried once, before
        // readMisc, a declaration anywhere later is refused the same way.
        if (startsWith("<?xml") && pos_ + 5 < in_.size() && isSpace(in_[pos_ + 5]))
            readDeclaration();
        readMisc();
        if (atEnd())
            fail("the document has no root element");
        // readMisc has taken all white space and comments, so anything but '<' here is stray text.
        if (peek() != '<')
            fail("text before the root element");
        TXmlElement root = readRoot();
        readMisc();
        if (!atEnd())
            fail("content after the root element");
        return root;
    }

private:
    [[noreturn]] void fail(std::string message) const { failAt(pos_, std::move(message)); }
    [[noreturn]] static void failAt(std::size_t offset, std::string message) {
        throw ParseError{offset, std::move(message)};
    }

    bool atEnd() const { return pos_ >= in_.size(); }
    // Does not check for the end of the input: callers test atEnd() first.
    char peek() const { return in_[pos_]; }
    // Needs no atEnd() test: pos_ never passes in_.size(), and substr at exactly the size gives an
    // empty view.
    bool startsWith(std::string_view text) const { return in_.substr(pos_).starts_with(text); }
    void expect(std::string_view text, const char* what) {
        if (!startsWith(text))
            fail(std::string("expected ") + what);
        pos_ += text.size();
    }
    // The result tells whether there was any white space, for the places where XML requires some.
    bool skipSpace() {
        const std::size_t start = pos_;
        while (!atEnd() && isSpace(peek()))
            ++pos_;
        return pos_ > start;
    }

    // Decodes the UTF-8 character at pos_ and moves past it; fails on bytes that are not UTF-8
    // or a character XML does not allow.
    char32_t readChar() {
        const auto byte = [this](std::size_t i) {
            return static_cast<unsigned char>(in_[i]);
        };
        const unsigned char lead = byte(pos_);
        int length = 1;
        char32_t c = lead;
        // The smallest code point that needs this length. A lower result was encoded too long,
        // such as E0 80 AF for '/', and is refused after the loop.
        char32_t lowest = 0;
        // Leads C0 and C1 could only begin overlong ASCII, and leads above F4 only code points
        // past U+10FFFF; both end in the last branch, as does a stray continuation byte.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, c = lead & 0x1F, lowest = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, c = lead & 0x0F, lowest = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, c = lead & 0x07, lowest = 0x10000;
        } else if (lead >= 0x80) {
            fail("bytes that are not UTF-8");
        }
        // Comes before the loop so that byte(pos_ + i) stays inside the input.
        if (pos_ + length > in_.size())
            fail("a UTF-8 sequence cut short");
        for (int i = 1; i < length; ++i) {
            const unsigned char next = byte(pos_ + i);
            if ((next & 0xC0) != 0x80)
                fail("bytes that are not UTF-8");
            // For C3 A9 the lead leaves 0x03; shifted by six and joined with 0x29 it gives U+00E9.
            c = (c << 6) | (next & 0x3F);
        }
        // The lead byte alone does not rule these out: ED A0 80 gives a surrogate, and F4 90 80 80
        // gives 0x110000.
        if (c < lowest || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
            fail("bytes that are not UTF-8");
        if (!isXmlChar(c))
            fail("a character XML does not allow");
        // Moves only once the character is accepted, so the failures above are reported at its
        // first byte.
        pos_ += length;
        return c;
    }

    // <?xml version="1.0" encoding="UTF-8" standalone="yes"?>, the last two optional.
    void readDeclaration() {
        // run() has already matched "<?xml"; step over it.
        pos_ += 5;
        skipSpace();
        const std::string version = readPseudoAttribute("version");
        if (version != "1.0")
            fail("XML version " + version + " is not supported (only 1.0)");
        // Without white space here the optional parts are not looked for, and anything but "?>"
        // fails at the end. They are tried in one order only, so encoding after standalone fails
        // there too.
        bool spaced = skipSpace();
        if (spaced && startsWith("encoding")) {
            const std::string encoding = readPseudoAttribute("encoding");
            if (!isUtf8Name(encoding))
                fail("encoding " + encoding + " is not supported (only UTF-8)");
            spaced = skipSpace();
        }
        if (spaced && startsWith("standalone")) {
            const std::string standalone = readPseudoAttribute("standalone");
            if (standalone != "yes" && standalone != "no")
                fail("standalone must be yes or no");
            skipSpace();
        }
        expect("?>", "the end of the XML declaration");
    }

    // Ignores ASCII case: "utf-8" passes, while "UTF8" fails on its length.
    static bool isUtf8Name(std::string_view name) {
        if (name.size() != 5)
            return false;
        for (std::size_t i = 0; i < 5; ++i) {
            const char c = name[i] >= 'a' && name[i] <= 'z' ? char(name[i] - 32) : name[i];
            if (c != "UTF-8"[i])
                return false;
        }
        return true;
    }

    std::string readPseudoAttribute(std::string_view name) {
        if (!startsWith(name))
            fail("expected " + std::string(name) + " in the XML declaration");
        pos_ += name.size();
        skipSpace();
        expect("=", "'=' in the XML declaration");
        skipSpace();
        if (atEnd() || (peek() != '"' && peek() != '\''))
            fail("expected a quoted value in the XML declaration");
        const char quote = peek();
        const std::size_t start = ++pos_;
        while (!atEnd() && peek() != quote) {
            const char c = peek();
            // Name characters are enough for every accepted value, and a missing closing quote is
            // noticed at the '?' of "?>" instead of running on into the document.
            if (!isNameChar(c))
                fail("a character that does not belong in the XML declaration");
            ++pos_;
        }
        if (atEnd())
            fail("the XML declaration is not closed");
        // pos_++ yields the position of the closing quote, so the value ends before it and pos_
        // lands after it.
        return std::string(in_.substr(start, pos_++ - start));
    }

    // Whitespace and comments outside the root element.
    void readMisc() {
        // Returns at the first thing that is none of these, also at the end of the input; run()
        // decides whether it may stand there.
        for (;;) {
            skipSpace();
            if (startsWith("<!--"))
                readComment();
            else if (startsWith("<?"))
                fail("processing instructions are not allowed");
            else if (startsWith("<!DOCTYPE"))
                fail("a DOCTYPE is not allowed");
            else
                return;
        }
    }

    void readComment() {
        pos_ += 4;
        for (;;) {
            if (atEnd())
                fail("a comment is not closed");
            // XML bars "--" within a comment, so the first one must belong to "-->"; even "--->"
            // is refused.
            if (startsWith("--")) {
                if (!startsWith("-->"))
                    fail("'--' inside a comment");
                pos_ += 3;
                return;
            }
            // Decoding the skipped characters keeps bad UTF-8 and disallowed characters from
            // passing inside a comment.
            readChar();
        }
    }

    std::string readName() {
        const std::size_t start = pos_;
        if (atEnd() || !isNameStart(peek()))
            fail("expected an element name (ASCII letters, digits, '_', '-' and '.')");
        while (!atEnd() && isNameChar(peek()))
            ++pos_;
        // These bytes merely end the loop above; catching them here gives an error about the name
        // instead of one about a missing '>'.
        if (!atEnd() && (peek() == ':' || static_cast<unsigned char>(peek()) >= 0x80))
            fail("element names are ASCII letters, digits, '_', '-' and '.'");
        return std::string(in_.substr(start, pos_ - start));
    }

    // After '<': the name, no attributes, then '>' or "/>". True for an empty-element tag.
    bool readStartTag(TXmlElement& element) {
        // The '<' itself. Start tags are met in document order, which is what lineAt() relies on.
        const std::size_t start = pos_ - 1;
        element.Name = readName();
        element.Line = lineAt(start);
        const bool spaced = skipSpace();
        if (startsWith("/>")) {
            pos_ += 2;
            return true;
        }
        if (startsWith(">")) {
            ++pos_;
            return false;
        }
        // The tag has failed already; this only chooses the message. Something after white space
        // is taken for an attribute.
        if (spaced && !atEnd() && peek() != '<' && peek() != '&')
            fail("attributes are not allowed");
        fail("expected '>' to end the tag <" + element.Name + ">");
    }

    // After "</": the name of the open element, optional whitespace and '>'.
    void readEndTag(const TXmlElement& open) {
        const std::size_t start = pos_ - 2;
        const std::string name = readName();
        if (name != open.Name)
            failAt(start, "end tag </" + name + "> does not match <" + open.Name + ">");
        skipSpace();
        expect(">", "'>' to end the end tag");
    }

    // &amp; &lt; &gt; &quot; &apos; and character references, appended to text.
    void readReference(std::string& text) {
        // The position of '&', where faults in the reference are reported.
        const std::size_t start = pos_++;
        if (startsWith("#")) {
            ++pos_;
            // Only a small x marks hexadecimal; in &#X41; the X fails as a digit.
            const bool hex = startsWith("x");
            pos_ += hex ? 1 : 0;
            char32_t value = 0;
            int digits = 0;
            for (; !atEnd() && peek() != ';'; ++pos_, ++digits) {
                const int digit = digitValue(peek(), hex);
                if (digit < 0)
                    failAt(start, "a malformed character reference");
                // Past 0x10FFFF the value stops growing, so a long run of digits cannot overflow:
                // the largest it reaches is 0x10FFFFF, which isXmlChar refuses. For &#x41; it goes
                // 4, then 4 * 16 + 1 = 65, 'A'.
                if (value <= 0x10FFFF)
                    value = value * (hex ? 16 : 10) + char32_t(digit);
            }
            if (atEnd() || digits == 0)
                failAt(start, "a malformed character reference");
            ++pos_;
            if (!isXmlChar(value))
                failAt(start, "a character reference to a character XML does not allow");
            // Appended as it is, without the line-end handling of readCharacterData, so &#13;
            // leaves a CR in the text.
            appendUtf8(text, value);
            return;
        }
        const std::size_t nameStart = pos_;
        while (!atEnd() && isNameChar(peek()))
            ++pos_;
        const std::string_view name = in_.substr(nameStart, pos_ - nameStart);
        // Refuses a lone '&' (empty name) as well as a name without its ';'.
        if (atEnd() || peek() != ';' || name.empty())
            failAt(start, "'&' that does not begin a reference");
        ++pos_;
        static constexpr std::pair<std::string_view, char> predefined[] = {
            {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
        for (const auto& [entity, c] : predefined) {
            if (name == entity) {
                text += c;
                return;
            }
        }
        failAt(start, "entity &" + std::string(name) +
                          "; is not allowed (only &amp; &lt; &gt; &quot; &apos; and character "
                          "references)");
    }

    static int digitValue(char c, bool hex) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (hex && c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (hex && c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Character data up to the next '<' or '&', with line ends normalised to LF.
    void readCharacterData(std::string& text) {
        while (!atEnd() && peek() != '<' && peek() != '&') {
            const char c = peek();
            // XML does not allow this sequence in character data, even where no CDATA section is
            // open.
            if (c == ']' && startsWith("]]>"))
                fail("']]>' in text");
            if (c == '\r') {
                ++pos_;
                if (!atEnd() && peek() == '\n')
                    ++pos_;
                text += '\n';
                continue;
            }
            // readChar() is called to check the character; the original bytes are then copied, so
            // nothing is encoded again.
            const std::size_t start = pos_;
            readChar();
            text.append(in_.substr(start, pos_ - start));
        }
    }

    // Adds text to the open element: refused beside child elements unless it is whitespace.
    static void addText(TXmlElement& element, std::string_view text, std::size_t offset) {
        // Text before the first child may still prove to be indentation, so it is kept until
        // openChild decides. It comes in pieces: "a&amp;b" takes three calls.
        if (element.Children.empty()) {
            element.Text.append(text);
            return;
        }
        if (!isWhitespaceOnly(text))
            failAt(offset, "text beside child elements in <" + element.Name + ">");
    }

    TXmlElement readRoot() {
        TXmlElement root;
        ++pos_;
        countElement(1);
        if (readStartTag(root))
            return root;
        // The elements still open, innermost last; a stack instead of recursion. The pointers stay
        // valid because children are added only to the innermost element: the Children vector that
        // holds an open element does not grow until that element is closed.
        std::vector<TXmlElement*> open{&root};
        std::string text;
        while (!open.empty()) {
            TXmlElement& current = *open.back();
            if (atEnd())
                fail("element <" + current.Name + "> is not closed");
            const std::size_t start = pos_;
            // The longer openings are tested before the plain "<", which would match them all.
            if (startsWith("</")) {
                pos_ += 2;
                readEndTag(current);
                open.pop_back();
            } else if (startsWith("<!--")) {
                readComment();
            } else if (startsWith("<![CDATA[")) {
                fail("CDATA sections are not allowed");
            } else if (startsWith("<!")) {
                fail("markup declarations are not allowed inside an element");
            } else if (startsWith("<?")) {
                fail("processing instructions are not allowed");
            } else if (startsWith("<")) {
                openChild(current, open, start);
            } else {
                text.clear();
                if (peek() == '&')
                    readReference(text);
                else
                    readCharacterData(text);
                addText(current, text, start);
            }
        }
        return root;
    }

    // After '<' of a child start tag: adds the child to parent and opens it unless it is empty.
    void openChild(TXmlElement& parent, std::vector<TXmlElement*>& open, std::size_t start) {
        // Text read before the first child must be white space, and is then dropped; addText deals
        // with text after it.
        if (!isWhitespaceOnly(parent.Text))
            failAt(start, "text beside child elements in <" + parent.Name + ">");
        parent.Text.clear();
        // With only the root open this is depth 2. An empty-element tag counts too, although it is
        // never put on the stack. pos_ is still at '<', so a limit is reported there.
        countElement(int(open.size()) + 1);
        ++pos_;
        TXmlElement& child = parent.Children.emplace_back();
        if (!readStartTag(child))
            open.push_back(&child);
    }

    void countElement(int depth) {
        if (depth > kMaxXmlDepth)
            fail("elements nested deeper than " + std::to_string(kMaxXmlDepth) + " levels");
        // Counts first, then compares: element 10000 is accepted and the next one refused.
        if (++elements_ > kMaxXmlElements)
            fail("more than " + std::to_string(kMaxXmlElements) + " elements");
    }

    // The line of offset; offsets asked for only grow, so the count goes on from the last one.
    int lineAt(std::size_t offset) {
        // Going on from the last offset keeps the whole document to one scan; counting afresh for
        // each element would repeat the work up to 10000 times.
        for (; lineScan_ < offset; ++lineScan_) {
            const char c = in_[lineScan_];
            if (c == '\n' ||
                (c == '\r' && (lineScan_ + 1 >= in_.size() || in_[lineScan_ + 1] != '\n')))
                ++line_;
        }
        return line_;
    }

    std::string_view in_;
    std::size_t pos_ = 0;
    int elements_ = 0;
    // Bytes already counted by lineAt(), and the line reached there; the two move together.
    std::size_t lineScan_ = 0;
    int line_ = 1;
};

} // namespace

std::string TXmlResult::Describe() const {
    if (Line == 0)
        return Error;
    return "line " + std::to_string(Line) + ", column " + std::to_string(Column) + ": " + Error;
}

TXmlResult parseElementXml(std::string_view bytes) {
    TXmlResult result;
    try {
        // On a fault run() throws before the assignment, so Root stays empty and Ok false.
        // Exceptions other than ParseError, such as std::bad_alloc, go on to the caller.
        result.Root = Parser(bytes).run();
        result.Ok = true;
    } catch (const ParseError& error) {
        result.Error = error.Message;
        locate(bytes, error.Offset, result.Line, result.Column);
    }
    return result;
}

TXmlResult readElementXmlFile(const std::string& path) {
    TXmlResult refused;
    std::uint64_t size = 0;
    TInputFileStatus status;
    const TFilePtr file = openRegularFile(path, size, status);
    if (!file) {
        refused.Error =
            status == TInputFileStatus::NotRegular ? "not a regular file" : "missing or unreadable";
        return refused;
    }
    // Refuses by the measured size before anything is read into memory.
    if (size > kMaxXmlFileSize) {
        refused.Error = "larger than 16 MiB";
        return refused;
    }
    // Read until the end, or one byte past the limit for a file that grew after it was measured.
    std::string bytes;
    char chunk[65536];
    // At exactly the limit the loop reads once more, so that a further byte shows up as oversize
    // below.
    while (bytes.size() <= kMaxXmlFileSize) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        bytes.append(chunk, got);
        if (got < sizeof chunk)
            break;
    }
    // Asked first: a short read ends the loop on an error as well as at the end of the file, and a
    // partly read document must not be parsed.
    if (std::ferror(file.get()))
        refused.Error = "unreadable";
    else if (bytes.size() > kMaxXmlFileSize)
        refused.Error = "larger than 16 MiB";
    else if (bytes.empty())
        refused.Error = "empty";
    else
        return parseElementXml(bytes);
    return refused;
}

} // namespace SerUpdate
