// SPDX-License-Identifier: MIT
/* The device service's operations on who the device is (its information,
 * network, host name and scopes) and on its clock (date and time, NTP),
 * for the device service's table. */
#ifndef WSPTZMD_ONVIF_DEVICE_OPERATIONS_H
#define WSPTZMD_ONVIF_DEVICE_OPERATIONS_H

#include "services.h"

namespace onvif {

outcome get_device_information(const call &c);
outcome get_network_interfaces(const call &c);
outcome get_endpoint_reference(const call &c);
outcome get_dns(const call &c);
outcome get_hostname(const call &c);
outcome set_hostname(const call &c);
outcome get_scopes(const call &c);
outcome set_scopes(const call &c);
outcome add_scopes(const call &c);
outcome remove_scopes(const call &c);

outcome get_system_date_and_time(const call &c);
outcome set_system_date_and_time(const call &c);
outcome get_ntp(const call &c);
outcome set_ntp(const call &c);

} // namespace onvif

#endif
