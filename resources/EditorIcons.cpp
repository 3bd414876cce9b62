/*
 * Defines two SVG documents as constant byte arrays with their lengths, so the artwork can be read
 * straight from memory. The header has to be included here: its extern declarations give these
 * constants external linkage, while a namespace-scope const would otherwise stay private to this
 * file.
 */
#include "resources/EditorIcons.h"

// The editor's own artwork, drawn in white so that painting can recolour it; each document ends
// with CR LF, and the sizes count those two bytes.
namespace EditorIcons
{
// The raw literal keeps the markup's quotes unescaped. The line ending sits in an ordinary literal
// joined on behind it, because inside the raw one \r\n would remain four plain characters.
const char editorLogoSvg[] =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="171" height="32" viewBox="0 0 171 32"><circle cx="11" cy="16" r="9.4" fill="none" stroke="#FFFFFF" stroke-width="2.6"/><path d="M5.4 16.6C7.2 11.2 9.2 11.2 11 16S14.8 20.8 16.6 15.4" fill="none" stroke="#FFFFFF" stroke-width="2.4" stroke-linecap="round"/><path d="M28.6 7.6H43.4L28.6 24.4H43.4" fill="none" stroke="#FFFFFF" stroke-width="3.2" stroke-linejoin="miter"/><path d="M67.9 7.6H53.1V24.4H67.9M53.1 16H65.5" fill="none" stroke="#FFFFFF" stroke-width="3.2" stroke-linejoin="miter"/><path d="M76 26V6H79.6L90.8 20.9V6H94V26H90.4L79.2 11.1V26Z" fill="#FFFFFF"/><path d="M102.1 7.6H108.5C117.5 7.6 117.5 24.4 108.5 24.4H102.1Z" fill="none" stroke="#FFFFFF" stroke-width="3.2" stroke-linejoin="miter"/><path d="M126.6 26V7.6H135C141.8 7.6 141.8 16 135 16H126.6M133.8 16L141.2 24.9" fill="none" stroke="#FFFFFF" stroke-width="3.2" stroke-linejoin="miter"/><ellipse cx="158.5" cy="16" rx="7.4" ry="8.4" fill="none" stroke="#FFFFFF" stroke-width="3.2"/></svg>)svg" "\r\n";
// sizeof also counts the terminating zero, hence the minus 1. It must be taken here, where the
// array's length is known; the header's declaration leaves it open.
const int editorLogoSvgSize = (int) sizeof (editorLogoSvg) - 1;

// The even-odd fill rule turns the inner circle (radius 3.6 around 12, 12) into a hole in the
// gear.
const char settingsIconSvg[] =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24"><path d="M9.99 3.64 L10.51 0.9 L13.49 0.9 L14.01 3.64 L16.49 4.67 L18.79 3.1 L20.9 5.21 L19.33 7.51 L20.36 9.99 L23.1 10.51 L23.1 13.49 L20.36 14.01 L19.33 16.49 L20.9 18.79 L18.79 20.9 L16.49 19.33 L14.01 20.36 L13.49 23.1 L10.51 23.1 L9.99 20.36 L7.51 19.33 L5.21 20.9 L3.1 18.79 L4.67 16.49 L3.64 14.01 L0.9 13.49 L0.9 10.51 L3.64 9.99 L4.67 7.51 L3.1 5.21 L5.21 3.1 L7.51 4.67ZM15.6 12A3.6 3.6 0 1 0 8.4 12A3.6 3.6 0 1 0 15.6 12Z" fill="#FFFFFF" fill-rule="evenodd"/></svg>)svg" "\r\n";
const int settingsIconSvgSize = (int) sizeof (settingsIconSvg) - 1;
} // namespace EditorIcons
