// What the board's pages share: searching without accents and reading the server's answers.
"use strict";

// Lower case without accents, for searching "jose" to find "José".
function folded(text) {
  return String(text || "").normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
}

function toLogin() {
  window.location.replace("/login");
}

async function readJson(reply) {
  try {
    return await reply.json();
  } catch (error) {
    return {};
  }
}
