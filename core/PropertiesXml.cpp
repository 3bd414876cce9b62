#include "core/PropertiesXml.h"

#include <cstring>
#include <limits>
#include <unordered_map>

namespace tolvan::PropertiesXml
{
namespace
{
class Reader
{
public:
    Reader (const char* text, size_t numBytes) : p (text), end (text + numBytes) {}

    bool readDocument (Values& values)
    {
        if (startsWith ("\xef\xbb\xbf"))
            p += 3;

        if (! skipMarkup())
            return false;

        if (! startsWith ("<PROPERTIES") || (p + 11 < end && ! isNameEnd (p[11])))
            return false;

        p += 11;
        bool selfClosing = false;

        if (! readAttributes (nullptr, selfClosing))
            return false;

        std::unordered_map<juce::String, size_t> index;

        if (! selfClosing)
        {
            for (;;)
            {
                if (! skipText())
                    return false;

                if (startsWith ("</"))
                {
                    p += 2;

                    if (! (readName() == "PROPERTIES") || ! skipTo (">"))
                        return false;

                    break;
                }

                if (startsWith ("<VALUE") && p + 6 < end && isNameEnd (p[6]))
                {
                    p += 6;
                    juce::String name, value;

                    if (! readValue (name, value))
                        return false;

                    if (name.isNotEmpty())
                    {
                        if (auto found = index.find (name); found != index.end())
                            values[found->second].second = value;
                        else
                        {
                            index.emplace (name, values.size());
                            values.emplace_back (name, value);
                        }
                    }
                }
                else if (! skipElement())
                {
                    return false;
                }
            }
        }

        return skipMarkup() && p == end;
    }

private:
    bool startsWith (const char* s) const noexcept
    {
        const auto n = std::strlen (s);
        return (size_t) (end - p) >= n && std::memcmp (p, s, n) == 0;
    }

    static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isNameEnd (char c) noexcept { return c == 0 || isSpace (c) || c == '>' || c == '/'; }

    void skipSpace() noexcept
    {
        while (p < end && isSpace (*p))
            ++p;
    }

    /** Moves past the next occurrence of s; false when there is none. */
    bool skipTo (const char* s) noexcept
    {
        const auto n = std::strlen (s);

        for (; (size_t) (end - p) >= n; ++p)
        {
            if (std::memcmp (p, s, n) == 0)
            {
                p += n;
                return true;
            }
        }

        p = end;
        return false;
    }

    /** Skips comments, processing instructions and a document type: the parts around the
        root element. */
    bool skipMarkup() noexcept
    {
        for (;;)
        {
            skipSpace();

            if (startsWith ("<!--"))
            {
                if (! skipTo ("-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipTo ("?>"))
                    return false;
            }
            else if (startsWith ("<!DOCTYPE"))
            {
                if (! skipTo (">"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    /** Skips text and comments inside an element up to the next tag. */
    bool skipText() noexcept
    {
        for (;;)
        {
            while (p < end && *p != '<')
                ++p;

            if (p == end)
                return false;

            if (startsWith ("<!--"))
            {
                if (! skipTo ("-->"))
                    return false;
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipTo ("]]>"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipTo ("?>"))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    juce::String readName()
    {
        const auto* start = p;

        while (p < end && ! isNameEnd (*p) && *p != '=')
            ++p;

        return juce::String::fromUTF8 (start, (int) (p - start));
    }

    /** Reads the attributes of a start tag up to its end; with found, the name and val ones. */
    bool readAttributes (std::pair<juce::String*, juce::String*>* found, bool& selfClosing)
    {
        for (;;)
        {
            skipSpace();

            if (p == end)
                return false;

            if (*p == '>')
            {
                ++p;
                selfClosing = false;
                return true;
            }

            if (startsWith ("/>"))
            {
                p += 2;
                selfClosing = true;
                return true;
            }

            const auto name = readName();
            skipSpace();

            if (name.isEmpty() || p == end || *p != '=')
                return false;

            ++p;
            skipSpace();

            if (p == end || (*p != '"' && *p != '\''))
                return false;

            const auto quote = *p++;
            const auto* start = p;
            const auto* close = static_cast<const char*> (std::memchr (p, quote, (size_t) (end - p)));

            if (close == nullptr)
                return false;

            p = close + 1;

            if (found != nullptr)
            {
                if (name == "name")
                    *found->first = decode (start, close);
                else if (name == "val")
                    *found->second = decode (start, close);
            }
        }
    }

    /** The rest of a VALUE element after its tag name. */
    bool readValue (juce::String& name, juce::String& value)
    {
        std::pair<juce::String*, juce::String*> found { &name, &value };
        bool selfClosing = false;

        if (! readAttributes (&found, selfClosing))
            return false;

        if (selfClosing)
            return true;

        // A value stored as XML: the text between the tags.
        const auto* start = p;

        if (! skipContent())
            return false;

        const auto* close = p;

        while (close > start && *--close != '<') {}

        value = juce::String::fromUTF8 (start, (int) (close - start)).trim();
        return true;
    }

    /** Skips an element whose "<" has been read (its tag name not yet). */
    bool skipElement()
    {
        ++p;
        readName();
        bool selfClosing = false;

        if (! readAttributes (nullptr, selfClosing))
            return false;

        return selfClosing || skipContent();
    }

    /** Skips an element's content and its end tag, without recursion. */
    bool skipContent()
    {
        for (int depth = 1; depth > 0;)
        {
            if (! skipText())
                return false;

            if (startsWith ("</"))
            {
                p += 2;
                readName();

                if (! skipTo (">"))
                    return false;

                --depth;
            }
            else
            {
                ++p;
                readName();
                bool selfClosing = false;

                if (! readAttributes (nullptr, selfClosing))
                    return false;

                if (! selfClosing)
                    ++depth;
            }
        }

        return true;
    }

    /** An attribute's text with its entities replaced, grown by doubling. */
    static juce::String decode (const char* start, const char* stop)
    {
        juce::MemoryOutputStream out ((size_t) (stop - start));

        for (auto* q = start; q < stop;)
        {
            if (*q != '&')
            {
                const auto* next = static_cast<const char*> (std::memchr (q, '&', (size_t) (stop - q)));
                const auto* runEnd = next != nullptr ? next : stop;
                out.write (q, (size_t) (runEnd - q));
                q = runEnd;
                continue;
            }

            const auto* semicolon = static_cast<const char*> (std::memchr (q, ';', (size_t) juce::jmin<std::ptrdiff_t> (stop - q, 12)));

            if (semicolon == nullptr)
            {
                out.writeByte ('&');
                ++q;
                continue;
            }

            const auto entity = juce::String::fromUTF8 (q + 1, (int) (semicolon - q - 1));
            juce::juce_wchar c = 0;

            if (entity == "amp")        c = '&';
            else if (entity == "quot")  c = '"';
            else if (entity == "apos")  c = '\'';
            else if (entity == "lt")    c = '<';
            else if (entity == "gt")    c = '>';
            else if (entity.startsWithChar ('#'))
                c = (juce::juce_wchar) (entity[1] == 'x' || entity[1] == 'X' ? entity.substring (2).getHexValue32()
                                                                              : entity.substring (1).getIntValue());

            if (c == 0)
            {
                out.writeByte ('&');
                ++q;
                continue;
            }

            if (c > 0 && c <= 0x10ffff)
            {
                char utf8[8] {};
                juce::CharPointer_UTF8 (utf8).write (c);
                out.write (utf8, juce::CharPointer_UTF8::getBytesRequiredFor (c));
            }

            q = semicolon + 1;
        }

        return out.toUTF8();
    }

    const char* p;
    const char* end;
};

bool isPlain (juce::juce_wchar c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || (c < 128 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", (int) c) != nullptr && c != 0);
}

void writeEscaped (juce::MemoryOutputStream& out, const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (isPlain (c))
            out.writeByte ((char) c);
        else if (c == '&')
            out << "&amp;";
        else if (c == '"')
            out << "&quot;";
        else if (c == '>')
            out << "&gt;";
        else if (c == '<')
            out << "&lt;";
        else
            out << "&#" << (int) c << ';';
    }
}
} // namespace

bool read (const char* text, size_t numBytes, Values& values)
{
    if (! juce::CharPointer_UTF8::isValidString (text, (int) juce::jmin<size_t> (numBytes, (size_t) std::numeric_limits<int>::max()))
        || std::memchr (text, 0, numBytes) != nullptr)
        return false;

    Values read;

    if (! Reader (text, numBytes).readDocument (read))
        return false;

    values = std::move (read);
    return true;
}

juce::MemoryBlock write (const Values& values)
{
    juce::MemoryOutputStream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";

    for (const auto& [name, value] : values)
    {
        out << "  <VALUE name=\"";
        writeEscaped (out, name);
        out << "\" val=\"";
        writeEscaped (out, value);
        out << "\"/>\n";
    }

    out << "</PROPERTIES>\n";
    return out.getMemoryBlock();
}
} // namespace tolvan::PropertiesXml
