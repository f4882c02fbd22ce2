// SPDX-License-Identifier: MIT
/* The media service: the one profile, its video and its metadata. */
#include <cstring>

#include "services.h"
#include "xml_text.h"

namespace onvif {

namespace {

// Answers the media operations for a single fixed profile by assembling XML text.
// media_operation() finds a handler by name in OPERATIONS; the handler compares the tokens the
// request gives with the fixed ones, then returns either an answer or a fault. What can vary comes
// from c.backend: the video format, the snapshot ability, the stream address and the metadata
// filter. The configuration builders take the element name as an argument, so the same content
// serves inside a profile and as a response of its own. Handlers ask has_video() before they use
// video().
std::string video_source_configuration_xml(const video_format &video, const char *element)
{
  char text[512];
  g_snprintf(text, sizeof text,
             "<%s token=\"%s\"><tt:Name>%s</tt:Name><tt:UseCount>1</tt:UseCount>"
             "<tt:SourceToken>%s</tt:SourceToken>"
             "<tt:Bounds x=\"0\" y=\"0\" width=\"%d\" height=\"%d\"/></%s>",
             element, VIDEO_SOURCE_CONFIGURATION_TOKEN, VIDEO_SOURCE_CONFIGURATION_TOKEN,
             VIDEO_SOURCE_TOKEN, video.width, video.height, element);
  return text;
}

constexpr const char *NO_MULTICAST =
    "<tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type><tt:IPv4Address>0.0.0.0</tt:IPv4Address>"
    "</tt:Address><tt:Port>0</tt:Port><tt:TTL>0</tt:TTL><tt:AutoStart>false</tt:AutoStart>"
    "</tt:Multicast><tt:SessionTimeout>PT60S</tt:SessionTimeout>";

std::string video_encoder_configuration_xml(const video_format &video, const char *element)
{
  // g_snprintf cuts off what does not fit, which would lose the closing tag, so the buffer has to
  // grow with the template. NO_MULTICAST is part of what must fit.
  char text[1024];
  g_snprintf(text, sizeof text,
             "<%s token=\"%s\"><tt:Name>%s</tt:Name><tt:UseCount>1</tt:UseCount>"
             "<tt:Encoding>%s</tt:Encoding><tt:Resolution><tt:Width>%d</tt:Width>"
             "<tt:Height>%d</tt:Height></tt:Resolution><tt:Quality>5</tt:Quality>"
             "<tt:RateControl><tt:FrameRateLimit>%d</tt:FrameRateLimit>"
             "<tt:EncodingInterval>%d</tt:EncodingInterval><tt:BitrateLimit>%d</tt:BitrateLimit>"
             "</tt:RateControl><tt:H264><tt:GovLength>%d</tt:GovLength>"
             "<tt:H264Profile>%s</tt:H264Profile></tt:H264>%s</%s>",
             element, VIDEO_ENCODER_CONFIGURATION_TOKEN, VIDEO_ENCODER_CONFIGURATION_TOKEN,
             video.encoding, video.width, video.height, video.frame_rate, video.encoding_interval,
             video.bitrate_kbps, video.gov_length, video.h264_profile, NO_MULTICAST, element);
  return text;
}

/* The one configuration the encoder has: every range is its value. */
std::string video_encoder_options_xml(const video_format &video)
{
  // The quality range of 5 to 5 has to agree with the fixed Quality in
  // video_encoder_configuration_xml(). The other ranges repeat one value as Min and Max: a frame
  // rate of 25 is offered as 25 to 25.
  char text[1024];
  g_snprintf(text, sizeof text,
             "<trt:Options><tt:QualityRange><tt:Min>5</tt:Min><tt:Max>5</tt:Max></tt:QualityRange>"
             "<tt:H264><tt:ResolutionsAvailable><tt:Width>%d</tt:Width><tt:Height>%d</tt:Height>"
             "</tt:ResolutionsAvailable><tt:GovLengthRange><tt:Min>%d</tt:Min><tt:Max>%d</tt:Max>"
             "</tt:GovLengthRange><tt:FrameRateRange><tt:Min>%d</tt:Min><tt:Max>%d</tt:Max>"
             "</tt:FrameRateRange><tt:EncodingIntervalRange><tt:Min>%d</tt:Min><tt:Max>%d</tt:Max>"
             "</tt:EncodingIntervalRange><tt:H264ProfilesSupported>%s</tt:H264ProfilesSupported>"
             "</tt:H264></trt:Options>",
             video.width, video.height, video.gov_length, video.gov_length, video.frame_rate,
             video.frame_rate, video.encoding_interval, video.encoding_interval,
             video.h264_profile);
  return text;
}

std::string profile_xml(const call &c, const char *element)
{
  std::string out = std::string("<") + element + " token=\"" + PROFILE_TOKEN +
                    "\" fixed=\"true\"><tt:Name>" + PROFILE_TOKEN + "</tt:Name>";
  // Without video the profile still exists and carries PTZ and metadata alone. The parts follow
  // the schema's order: video source, video encoder, PTZ, metadata.
  if (c.backend.has_video())
    out += video_source_configuration_xml(c.backend.video(), "tt:VideoSourceConfiguration") +
           video_encoder_configuration_xml(c.backend.video(), "tt:VideoEncoderConfiguration");
  out += ptz_configuration_xml(c, "tt:PTZConfiguration");
  out += metadata_configuration_xml(c, "tt:MetadataConfiguration");
  return out + "</" + element + ">";
}

outcome get_service_capabilities(const call &c)
{
  return answer("<trt:GetServiceCapabilitiesResponse>" +
                media_service_capabilities("trt:Capabilities", c.backend.has_snapshot()) +
                "</trt:GetServiceCapabilitiesResponse>");
}

outcome get_profiles(const call &c)
{
  return answer("<trt:GetProfilesResponse>" + profile_xml(c, "trt:Profiles") +
                "</trt:GetProfilesResponse>");
}

// The shared fault for a profile token other than PROFILE_TOKEN, so that every operation taking
// one refuses it alike.
outcome no_profile()
{
  return invalid_arg("NoProfile", "The requested profile token does not exist");
}

// Also used when the token may be right but there is no video, because the encoder configuration
// does not exist then.
outcome no_config()
{
  return invalid_arg("NoConfig", "The requested configuration does not exist");
}

outcome get_profile(const call &c)
{
  // The token is required here: an empty one differs from PROFILE_TOKEN and is refused as well.
  if (request_text(c, "ProfileToken") != PROFILE_TOKEN)
    return no_profile();
  return answer("<trt:GetProfileResponse>" + profile_xml(c, "trt:Profile") +
                "</trt:GetProfileResponse>");
}

outcome get_video_sources(const call &c)
{
  std::string body = "<trt:GetVideoSourcesResponse>";
  // No video gives an empty list, not a fault; the two configuration lists below do the same.
  if (c.backend.has_video()) {
    // One copy of the format serves the whole element, so rate and size come from the same
    // reading.
    const video_format video = c.backend.video();
    char text[256];
    g_snprintf(text, sizeof text,
               "<trt:VideoSources token=\"%s\"><tt:Framerate>%d</tt:Framerate><tt:Resolution>"
               "<tt:Width>%d</tt:Width><tt:Height>%d</tt:Height></tt:Resolution>"
               "</trt:VideoSources>",
               VIDEO_SOURCE_TOKEN, video.frame_rate, video.width, video.height);
    body += text;
  }
  return answer(body + "</trt:GetVideoSourcesResponse>");
}

outcome get_video_source_configurations(const call &c)
{
  std::string body = "<trt:GetVideoSourceConfigurationsResponse>";
  if (c.backend.has_video())
    body += video_source_configuration_xml(c.backend.video(), "trt:Configurations");
  return answer(body + "</trt:GetVideoSourceConfigurationsResponse>");
}

outcome get_video_encoder_configurations(const call &c)
{
  std::string body = "<trt:GetVideoEncoderConfigurationsResponse>";
  if (c.backend.has_video())
    body += video_encoder_configuration_xml(c.backend.video(), "trt:Configurations");
  return answer(body + "</trt:GetVideoEncoderConfigurationsResponse>");
}

outcome get_video_encoder_configuration(const call &c)
{
  // Unlike the list operations, this one names a configuration, so a camera without video answers
  // with a fault.
  if (!c.backend.has_video() ||
      request_text(c, "ConfigurationToken") != VIDEO_ENCODER_CONFIGURATION_TOKEN)
    return no_config();
  return answer("<trt:GetVideoEncoderConfigurationResponse>" +
                video_encoder_configuration_xml(c.backend.video(), "trt:Configuration") +
                "</trt:GetVideoEncoderConfigurationResponse>");
}

outcome get_video_encoder_configuration_options(const call &c)
{
  const std::string configuration = request_text(c, "ConfigurationToken");
  const std::string profile = request_text(c, "ProfileToken");
  // Both tokens are optional and an empty one is not compared, but one that is given must match.
  // The configuration is looked at first, so a request with both tokens wrong gets NoConfig.
  if (!c.backend.has_video() ||
      (!configuration.empty() && configuration != VIDEO_ENCODER_CONFIGURATION_TOKEN))
    return no_config();
  if (!profile.empty() && profile != PROFILE_TOKEN)
    return no_profile();
  return answer("<trt:GetVideoEncoderConfigurationOptionsResponse>" +
                video_encoder_options_xml(c.backend.video()) +
                "</trt:GetVideoEncoderConfigurationOptionsResponse>");
}

std::string media_uri_xml(const std::string &uri)
{
  // The address is escaped because an ampersand between two query parameters would otherwise break
  // the XML. The remaining fields tell the client that the address outlasts a connection and a
  // reboot.
  return "<trt:MediaUri><tt:Uri>" + xml_escape(uri) +
         "</tt:Uri><tt:InvalidAfterConnect>false</tt:InvalidAfterConnect>"
         "<tt:InvalidAfterReboot>false</tt:InvalidAfterReboot>"
         "<tt:Timeout>PT0S</tt:Timeout></trt:MediaUri>";
}

outcome get_stream_uri(const call &c)
{
  if (request_text(c, "ProfileToken") != PROFILE_TOKEN)
    return no_profile();
  // Stream and Protocol may be left out: an empty text passes both tests below and yields the
  // plain stream address.
  const xmlNode *setup = child(c.request, "StreamSetup");
  const std::string stream = text_of(child(setup, "Stream"));
  const std::string protocol = text_of(child(child(setup, "Transport"), "Protocol"));
  /* RTSP, with RTP over UDP or interleaved in the RTSP connection, or
   * the same RTSP tunnelled through HTTP. */
  if (!stream.empty() && stream != "RTP-Unicast")
    return invalid_arg("InvalidStreamSetup", "Only RTP-Unicast streams are offered");
  // UDP, TCP and RTSP all get the same address, since the client settles the RTP transport later,
  // in RTSP's own SETUP.
  if (!protocol.empty() && protocol != "UDP" && protocol != "TCP" && protocol != "RTSP" &&
      protocol != "HTTP")
    return invalid_arg("InvalidStreamSetup", "Only RTSP streams, also through HTTP, are offered");
  // The address is built from the call's host, so it depends on the request being answered.
  std::string uri = c.backend.stream_uri(c.host);
  /* The RTSP server answers the tunnel's GET and POST on the stream's
   * own port and path. */
  if (protocol == "HTTP" && g_str_has_prefix(uri.c_str(), "rtsp://"))
    uri = "http://" + uri.substr(std::strlen("rtsp://"));
  return answer("<trt:GetStreamUriResponse>" + media_uri_xml(uri) + "</trt:GetStreamUriResponse>");
}

outcome get_snapshot_uri(const call &c)
{
  if (request_text(c, "ProfileToken") != PROFILE_TOKEN)
    return no_profile();
  // The request itself is valid here, so the fault is laid on the receiver and not on an argument.
  // The profile token is tested first, so a wrong one gets NoProfile even without snapshots.
  if (!c.backend.has_snapshot())
    return fail(receiver_fault("ActionNotSupported", nullptr,
                               "The profile has no video, so the camera takes no stills"));
  return answer("<trt:GetSnapshotUriResponse>" + media_uri_xml(server_address(c, SNAPSHOT_PATH)) +
                "</trt:GetSnapshotUriResponse>");
}

outcome get_metadata_configurations(const call &c)
{
  // Needs no has_video() test: the metadata configuration exists with or without video.
  return answer("<trt:GetMetadataConfigurationsResponse>" +
                metadata_configuration_xml(c, "trt:Configurations") +
                "</trt:GetMetadataConfigurationsResponse>");
}

outcome get_metadata_configuration(const call &c)
{
  if (request_text(c, "ConfigurationToken") != METADATA_CONFIGURATION_TOKEN)
    return no_config();
  return answer("<trt:GetMetadataConfigurationResponse>" +
                metadata_configuration_xml(c, "trt:Configuration") +
                "</trt:GetMetadataConfigurationResponse>");
}

outcome get_compatible_metadata_configurations(const call &c)
{
  // With a single profile and a single metadata configuration, the compatible ones are simply that
  // one.
  if (request_text(c, "ProfileToken") != PROFILE_TOKEN)
    return no_profile();
  return answer("<trt:GetCompatibleMetadataConfigurationsResponse>" +
                metadata_configuration_xml(c, "trt:Configurations") +
                "</trt:GetCompatibleMetadataConfigurationsResponse>");
}

outcome get_metadata_configuration_options(const call &c)
{
  const std::string configuration = request_text(c, "ConfigurationToken");
  const std::string profile = request_text(c, "ProfileToken");
  // As with the encoder options, tokens are optional and the configuration's is tested before the
  // profile's.
  if (!configuration.empty() && configuration != METADATA_CONFIGURATION_TOKEN)
    return no_config();
  if (!profile.empty() && profile != PROFILE_TOKEN)
    return no_profile();
  // These are the choices set_metadata_configuration() accepts: status and position, each for
  // pan/tilt and zoom together. FieldOfView is not offered because it is refused there.
  return answer("<trt:GetMetadataConfigurationOptionsResponse><trt:Options>"
                "<tt:PTZStatusFilterOptions><tt:PanTiltStatusSupported>true"
                "</tt:PanTiltStatusSupported><tt:ZoomStatusSupported>true</tt:ZoomStatusSupported>"
                "<tt:PanTiltPositionSupported>true</tt:PanTiltPositionSupported>"
                "<tt:ZoomPositionSupported>true</tt:ZoomPositionSupported>"
                "</tt:PTZStatusFilterOptions></trt:Options>"
                "</trt:GetMetadataConfigurationOptionsResponse>");
}

// Replaces the backend's PTZ filter after all tests have passed, so a refused request leaves the
// old filter in place. Status true with Position false, for example, stores {TRUE, FALSE}, and the
// track then carries status alone.
outcome set_metadata_configuration(const call &c)
{
  const xmlNode *configuration = child(c.request, "Configuration");
  std::string token;
  if (!attribute(configuration, "token", &token) || token != METADATA_CONFIGURATION_TOKEN)
    return no_config();
  const xmlNode *filter = child(configuration, "PTZStatus");
  bool status = false, position = false, field_of_view = false;
  const std::string fov = text_of(child(filter, "FieldOfView"));
  // Status and Position must both be present and readable as booleans. FieldOfView is optional and
  // counts as false when left out, but a text that is no boolean fails the request.
  if (!filter || !parse_boolean(text_of(child(filter, "Status")), &status) ||
      !parse_boolean(text_of(child(filter, "Position")), &position) ||
      (!fov.empty() && !parse_boolean(fov, &field_of_view)))
    return invalid_arg("ConfigModify", "PTZStatus needs Status and Position");
  /* The track carries PTZ status or nothing: it has no events or analytics. */
  if (!status && !position)
    return invalid_arg("ConfigModify", "The track needs the status, the position or both");
  // An explicit false is accepted; true is refused, so that the client is not told of a success
  // that would leave the field out.
  if (field_of_view)
    return invalid_arg("ConfigModify", "The field of view is not on the track");
  c.backend.set_filter({status ? TRUE : FALSE, position ? TRUE : FALSE});
  return answer("<trt:SetMetadataConfigurationResponse/>");
}

outcome set_synchronization_point(const call &c)
{
  if (request_text(c, "ProfileToken") != PROFILE_TOKEN)
    return no_profile();
  // The request is passed on to the backend; the reply carries no data.
  c.backend.synchronization_point();
  return answer("<trt:SetSynchronizationPointResponse/>");
}

// An operation is reachable only through its entry here, and the name must be spelled exactly as
// the caller passes it to media_operation(). The handlers are listed by address, so they have to
// be defined above.
constexpr operation OPERATIONS[] = {
    {"GetServiceCapabilities", get_service_capabilities, false},
    {"GetProfiles", get_profiles, false},
    {"GetProfile", get_profile, false},
    {"GetVideoSources", get_video_sources, false},
    {"GetVideoSourceConfigurations", get_video_source_configurations, false},
    {"GetVideoEncoderConfigurations", get_video_encoder_configurations, false},
    {"GetVideoEncoderConfiguration", get_video_encoder_configuration, false},
    {"GetVideoEncoderConfigurationOptions", get_video_encoder_configuration_options, false},
    {"GetStreamUri", get_stream_uri, false},
    {"GetSnapshotUri", get_snapshot_uri, false},
    {"GetMetadataConfigurations", get_metadata_configurations, false},
    {"GetMetadataConfiguration", get_metadata_configuration, false},
    {"GetCompatibleMetadataConfigurations", get_compatible_metadata_configurations, false},
    {"GetMetadataConfigurationOptions", get_metadata_configuration_options, false},
    {"SetMetadataConfiguration", set_metadata_configuration, false},
    {"SetSynchronizationPoint", set_synchronization_point, false},
};

} // namespace

// Outside the unnamed namespace, unlike the other builders, so other sources can link to it.
// profile_xml() and the metadata operations share it, so they all report the filter in the same
// form.
std::string metadata_configuration_xml(const call &c, const char *element)
{
  // Read once, so that Status and Position describe the same filter even if it is set in between.
  const wsptzmd_filter filter = c.backend.filter();
  return std::string("<") + element + " token=\"" + METADATA_CONFIGURATION_TOKEN + "\"><tt:Name>" +
         METADATA_CONFIGURATION_TOKEN +
         "</tt:Name><tt:UseCount>1</tt:UseCount><tt:PTZStatus><tt:Status>" +
         (filter.status ? "true" : "false") + "</tt:Status><tt:Position>" +
         (filter.position ? "true" : "false") + "</tt:Position></tt:PTZStatus>" + NO_MULTICAST +
         "</" + element + ">";
}

// The comparison is case-sensitive and name must not be null. The result points into the static
// table, so it stays valid and the caller does not free it; null means the media service has no
// such operation.
const operation *media_operation(const char *name)
{
  for (const operation &op : OPERATIONS)
    if (!std::strcmp(op.name, name))
      return &op;
  return nullptr;
}

} // namespace onvif
