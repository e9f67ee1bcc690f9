// The login page: sends the account and password as JSON and opens the board on success.
"use strict";

function showLoginMessage(text) {
  document.getElementById("login-message").textContent = text;
}

async function signIn(event) {
  event.preventDefault();
  const account = document.getElementById("account").value.trim();
  const password = document.getElementById("password").value;
  const button = document.getElementById("sign-in");
  if (!account || !password) {
    showLoginMessage(tr("wrongLogin"));
    return;
  }
  button.disabled = true;
  button.textContent = tr("signingIn");
  showLoginMessage("");
  try {
    const reply = await fetch("/api/login", {
      method: "POST",
      headers: {"Content-Type": "application/json"},
      body: JSON.stringify({account, password}),
      credentials: "same-origin",
    });
    if (reply.ok) {
      // An operator came for the report; everyone else for the board.
      const answer = await reply.json().catch(() => ({}));
      window.location.replace(answer.role === "operator" ? "/report" : "/");
      return;
    }
    showLoginMessage(reply.status === 429 ? tr("tooManyAttempts") : tr("wrongLogin"));
  } catch (error) {
    showLoginMessage(tr("noServer"));
  }
  document.getElementById("password").value = "";
  button.disabled = false;
  button.textContent = tr("signIn");
}

document.addEventListener("DOMContentLoaded", () => {
  // No session: the list the board last sent is not kept on the phone (the marks waiting to be
  // sent are, for the next sign-in).
  try {
    window.localStorage.removeItem("quillmere-board-list");
  } catch (error) {
    // A refused storage keeps nothing.
  }
  translatePage();
  document.getElementById("login-form").addEventListener("submit", signIn);
  document.getElementById("account").focus();
});
