-- Makes an Ardour session without its GUI (run by ardour7-lua): the Dummy backend playing pink
-- noise into one stereo track with Zendro inserted, a few seconds of that noise recorded, and a
-- loop range over the recording, so the session has music to play once it is opened.
--
--   ardour7-lua ardour-session.lua FOLDER NAME VST3|VST2 SECONDS

local folder, name, format, seconds = arg[1], arg[2], arg[3], tonumber (arg[4])
assert (folder and name and format and seconds, "usage: ardour-session.lua FOLDER NAME VST3|VST2 SECONDS")

local rate = 48000

-- Waits for a condition the engine's threads make true, at most the given milliseconds.
local function waitFor (what, ms, condition)
	local waited = 0
	while not condition () do
		assert (waited < ms, "timed out waiting for " .. what)
		ARDOUR.LuaAPI.usleep (10000)
		waited = waited + 10
	end
end

local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
assert (backend, "Ardour offers no Dummy backend (hide-dummy-backend must be 0 in its configuration)")
backend:set_device_name ("Pink Noise")
backend:set_sample_rate (rate)
backend:set_buffer_size (1024)
assert (AudioEngine:start (false) == 0, "the Dummy backend did not start")

assert (create_session (folder, name, rate), "the session could not be made in " .. folder)

local track = Session:new_audio_track (2, 2, nil, 1, "Music", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true, false):front ()
assert (track, "no track")

local kind = (format == "VST3") and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LXVST
local plugin = ARDOUR.LuaAPI.new_plugin (Session, "Zendro", kind, "")
assert (not plugin:isnil (), "Ardour knows no " .. format .. " plug-in named Zendro (was its scanner run?)")
assert (track:add_processor_by_index (plugin, 0, nil, true) == 0, "Zendro could not be inserted")

-- Record the backend's pink noise.
track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
waitFor ("the track to arm", 2000, function () return track:rec_enable_control ():get_value () == 1 end)
Session:maybe_enable_record (false)
Session:request_roll (ARDOUR.TransportRequestSource.TRS_UI)
waitFor ("the transport to roll", 5000, function () return Session:transport_rolling () end)
ARDOUR.LuaAPI.usleep (math.floor (seconds * 1000000))
Session:request_stop (false, false, ARDOUR.TransportRequestSource.TRS_UI)
waitFor ("the transport to stop", 5000, function () return not Session:transport_rolling () end)
Session:disable_record (false, false)
track:rec_enable_control ():set_value (0, PBD.GroupControlDisposition.NoGroup)
waitFor ("the track to disarm", 2000, function () return track:rec_enable_control ():get_value () == 0 end)
waitFor ("the recording to land in the playlist", 5000, function () return track:playlist ():region_list ():size () > 0 end)

-- A range over the recording (its start and end trimmed a little), made the loop range below.
local length = math.floor ((seconds - 0.5) * rate)
local loop = Session:locations ():add_range (Temporal.timepos_t (rate // 10), Temporal.timepos_t (length))
loop:set_name ("Zendro test loop")

assert (Session:save_state ("", false, false, false) == 0, "the session could not be saved")
close_session ()

-- Lua offers no way to make a range the loop range: the saved session is changed instead.
local path = folder .. "/" .. name .. ".ardour"
local file = assert (io.open (path, "r"))
local xml = file:read ("a")
file:close ()
local changed, count = xml:gsub ('(<Location [^>]*name="Zendro test loop"[^>]*flags=")IsRangeMarker"', '%1IsAutoLoop,IsHidden"')
assert (count == 1, "the loop range is not in " .. path)
file = assert (io.open (path, "w"))
file:write (changed)
file:close ()
print ("made " .. path .. " with " .. format .. " Zendro")
