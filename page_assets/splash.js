"use strict";

// Probes the service and hands the window over to its "/app" page once it answers.
{
  const origin = window.__DOVRA_DESKTOP__.origin;
  const offline = document.getElementById("offline");
  const probeTimeoutMs = 8000;

  const probe = () => {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), probeTimeoutMs);
    // Any response counts, whatever its status: in "no-cors" mode it is opaque anyway.
    fetch(new URL("/icon.svg", origin), {
      mode: "no-cors",
      cache: "no-store",
      signal: controller.signal,
    })
      .then(
        () => location.replace(new URL("/app", origin)),
        () => {
          offline.hidden = false;
        },
      )
      .finally(() => clearTimeout(timer));
  };

  document.getElementById("retry").addEventListener("click", probe);
  window.addEventListener("online", probe);
  probe();
}
