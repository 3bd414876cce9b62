#pragma once

/** The parameter IDs of the product, in registration order (also the hosts' index order). */
namespace ParameterIds
{
inline constexpr const char* power = "power";
inline constexpr const char* hostBypass = "host_bypass";
inline constexpr const char* inputGain = "input_gain";
inline constexpr const char* outputGain = "output_gain";
inline constexpr const char* focus = "focus";
inline constexpr const char* push = "push";
inline constexpr const char* harmonics = "harmonics";
inline constexpr const char* dimension = "dimension";
inline constexpr const char* harmonicsType = "harmonics_type";
inline constexpr const char* ceiling = "ceiling";
inline constexpr const char* linearPhase = "linearphase";
inline constexpr const char* dither = "dither";
inline constexpr const char* quality = "quality";
inline constexpr const char* stereo = "stereo";
inline constexpr const char* stereoLink = "stlink";
inline constexpr const char* help = "help";
} // namespace ParameterIds

/** Constants of the plug-in state shared by the processor, the presets and the editor. */
namespace StateIds
{
/** Type of the state tree and of preset files. */
inline constexpr const char* stateType = "Zendro_state";
/** Extension of preset files, with its dot. */
inline constexpr const char* presetExtension = ".tln";
/** Root property holding the editor's scale. */
inline constexpr const char* scaleFactor = "scale_fac_id";
} // namespace StateIds
