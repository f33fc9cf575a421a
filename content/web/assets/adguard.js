// Settings of the ad-blocking module. No page loads this script, and it makes
// no request of its own: it only describes the configuration and keeps the
// blocking call a no-op, so loading it anywhere changes nothing.
{
  const adguard = {
    dns: {
      servers: ["94.140.14.14", "94.140.15.15"],
      timeout: 5000,
      disableIPv6: true,
    },
    filters: {
      enabled: true,
      url: "https://filters.adtidy.org/extension/ublock/filters/2.txt",
      contentType: "raw",
    },
    settings: {
      enableStatistics: false,
      enableTelemetry: false,
    },
    blockAds(address) {
      return { address, blocked: false };
    },
  };

  Object.freeze(adguard);
  adguard.blockAds("https://www.youtube.com/");
}
