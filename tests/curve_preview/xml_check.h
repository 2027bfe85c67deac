/*
 * Checks generated SVG text in a single forward scan and counts elements by class through plain
 * text search. The scan keeps one index and a stack of open element names, and stops at the first
 * problem, whose description goes into the public error string while the call returns false.
 * Counting uses neither the index nor the stack, so it can be called without a check before it.
 */
#pragma once

#include <cctype>
#include <string>
#include <vector>

// A small well-formedness check, enough for the tool's own SVG: declarations, comments,
// balanced elements, quoted attributes and entities. Returns "" when well formed, else what is
// wrong. count_class counts the elements whose class attribute is exactly that name.
class XmlCheck {
  public:
    // Written only on failure and not cleared by a later successful check, so the returned bool
    // decides the outcome.
    std::string error;
    // Adds up over all checks made with the same object, since no check sets it back to zero.
    int elements = 0;

    int count_class(const std::string& text, const std::string& name) const {
        int count = 0;
        // The closing quote is part of the needle, so counting "anchor" passes over
        // class="anchor-label".
        std::string needle = "class=\"" + name + "\"";
        for (std::size_t at = text.find(needle); at != std::string::npos;
             at = text.find(needle, at + 1)) {
            ++count;
        }
        return count;
    }

    bool check(const std::string& text) {
        std::vector<std::string> open;
        std::size_t i = 0;
        bool root_seen = false;
        while (i < text.size()) {
            if (text[i] == '&') {
                std::size_t end = text.find(';', i);
                // With no ';' left the entity becomes empty and fails below, before end + 1 could
                // wrap npos round to 0 and restart the scan.
                std::string entity = end == std::string::npos ? "" : text.substr(i, end - i + 1);
                if (entity != "&amp;" && entity != "&lt;" && entity != "&gt;" &&
                    entity != "&quot;" && entity != "&apos;") {
                    return fail("bad entity at " + std::to_string(i));
                }
                i = end + 1;
                continue;
            }
            if (text[i] != '<') {
                // Outside the root only blanks may stand between tags.
                if (open.empty() && !std::isspace(static_cast<unsigned char>(text[i]))) {
                    return fail("text outside the root at " + std::to_string(i));
                }
                ++i;
                continue;
            }
            if (text.compare(i, 2, "<?") == 0) {
                std::size_t end = text.find("?>", i);
                if (end == std::string::npos)
                    return fail("open declaration");
                i = end + 2;
                continue;
            }
            if (text.compare(i, 4, "<!--") == 0) {
                std::size_t end = text.find("-->", i);
                if (end == std::string::npos)
                    return fail("open comment");
                i = end + 3;
                continue;
            }
            bool closing = text.compare(i, 2, "</") == 0;
            i += closing ? 2 : 1;
            std::size_t name_start = i;
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) ||
                                       text[i] == '-' || text[i] == ':' || text[i] == '_')) {
                ++i;
            }
            std::string name = text.substr(name_start, i - name_start);
            if (name.empty())
                return fail("tag without a name at " + std::to_string(i));
            // Attributes: name="value" or name='value', separated by blanks.
            for (;;) {
                while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
                    ++i;
                if (i >= text.size())
                    return fail("tag runs to the end");
                // Leaves the index on '>' or '/', which the code after the loop reads to tell the
                // two endings apart.
                if (text[i] == '>' || text.compare(i, 2, "/>") == 0)
                    break;
                if (closing)
                    return fail("attribute on a closing tag");
                std::size_t attribute_start = i;
                // A blank or '>' before the '=' ends the name too, so both <a b> and <a b ="1">
                // are refused.
                while (i < text.size() && text[i] != '=' && text[i] != '>' &&
                       !std::isspace(static_cast<unsigned char>(text[i]))) {
                    ++i;
                }
                if (i == attribute_start || i >= text.size() || text[i] != '=') {
                    return fail("attribute without a value in <" + name + ">");
                }
                ++i;
                if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) {
                    return fail("unquoted attribute in <" + name + ">");
                }
                char quote = text[i];
                // Looks for the same kind of quote that opened the value, so the other kind may
                // appear inside it.
                std::size_t end = text.find(quote, i + 1);
                if (end == std::string::npos)
                    return fail("open attribute value");
                std::string value = text.substr(i + 1, end - i - 1);
                if (value.find('<') != std::string::npos)
                    return fail("'<' in an attribute");
                i = end + 1;
            }
            bool empty = text[i] == '/';
            i += empty ? 2 : 1;
            if (closing) {
                // A closing tag must match the innermost open element: in <a><b></a> the stack
                // holds a, b, and </a> fails against b.
                if (open.empty() || open.back() != name)
                    return fail("unbalanced </" + name + ">");
                open.pop_back();
            } else {
                // An empty stack after a root was seen means that root has closed, so <a/><b/>
                // fails at b.
                if (open.empty() && root_seen)
                    return fail("a second root element");
                root_seen = true;
                ++elements;
                // A self-closing element has no closing tag to pop it, so it never goes on the
                // stack.
                if (!empty)
                    open.push_back(name);
            }
        }
        if (!open.empty())
            return fail("<" + open.back() + "> is never closed");
        // Empty text skips the loop and fails here.
        if (!root_seen)
            return fail("no element");
        return true;
    }

  private:
    bool fail(const std::string& what) {
        error = what;
        return false;
    }
};
