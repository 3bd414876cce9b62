#pragma once

/** SVG documents the editor draws outside the resource list: the logo (171 x 32) and the
    settings gear (24 x 24). Sizes are in bytes. */
namespace EditorIcons
{
extern const char editorLogoSvg[];
extern const int editorLogoSvgSize;
extern const char settingsIconSvg[];
extern const int settingsIconSvgSize;
} // namespace EditorIcons
