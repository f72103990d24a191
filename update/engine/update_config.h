// CUpdateConfig: what the updater knows about the machine before it talks to the
// server: installation folder and installed versions (from the install settings),
// the per-user data and update folders under Documents, the server endpoint, and the
// user's proxy. Loaded once per instance; instances are independent and unlocked: the
// engine owns one (main thread at start-up), the log builds its own.
#pragma once

#include <cstdint>
#include <string>

#include "common/http_client_core.h"
#include "common/proxy_settings.h"  // kProductUserKey

// The update server's host name, fixed at build time; also the product's web host.
#ifndef ZENTU_UPDATE_SERVER_HOST
#define ZENTU_UPDATE_SERVER_HOST "update.zentu.com"
#endif
inline constexpr const char* kUpdateServerHost = ZENTU_UPDATE_SERVER_HOST;
inline constexpr const char* kUpdateServerBasePath = "/im/update/";


// One documented override, honoured by every build: the environment variable
// ZENTU_UPDATE_SERVER ("host" or "host:port") replaces the server host, so that tests
// and the demo can point the updater at a loopback server.
inline constexpr const char* kServerOverrideVariable = "ZENTU_UPDATE_SERVER";

class CUpdateConfig {
 public:
  CUpdateConfig();

  // Loads once; later calls return at once. Always 1.
  int Load();
  // The five proxy values from the product's key: 1 when all were read, else 0;
  // values read before a failure stay set. The type stays as it was unless 0-3 was read.
  int ReadProxySettings();

  int m_loaded = 0;
  // The user's proxy: type (0 system settings, 1 and 2 SOCKS, 3 HTTP), address, port,
  // user name and password (never logged).
  ProxySettings m_proxy;
  std::string m_serverHost;  // kUpdateServerHost unless overridden; may carry ":port"
  std::string m_serverBasePath = kUpdateServerBasePath;
  std::string m_serverUserName;  // offered on an HTTP 401; never filled
  std::string m_serverPassword;
  std::string m_installedVersion;         // install value "im"
  std::string m_installFolder;            // ends with a separator, or empty
  std::string m_installedUpdaterVersion;  // install value "selfUpdate"
  std::string m_updateFolder;             // Documents/kovra/im/update/, or empty
  std::string m_dataFolder;               // Documents/kovra/im/, or empty
};

// The HTTP session settings of a configuration: its proxy, server and credentials.
HttpClientSettings HttpSettingsOf(const CUpdateConfig& config);
