// The front end words every failure itself, from the error code alone: a native message, a
// plain-text rejection or a script exception is never shown as it is.

export const ERROR_TEXTS: Readonly<Record<string, string>> = Object.freeze({
  MOONBASE_UNAVAILABLE: "Could not reach Orvane. Check your connection and try again.",
  MOONBASE_SIGNED_OUT: "Your sign-in has ended. Sign in again to continue.",
  MOONBASE_NO_ACCOUNT: "No account with this email yet. Create an account first.",
  MOONBASE_CREDENTIALS:
    "That password doesn’t match your Orvane store account. Use “Forgot password?” to set one.",
  MOONBASE_EMAIL_UNCONFIRMED:
    "Confirm your email first: open the link in the email from Orvane, then sign in here.",
  MOONBASE_LOCKED:
    "This account is locked for a moment after too many attempts. Try again later or reset your password.",
  MOONBASE_RATE_LIMITED: "Too many attempts. Wait a minute and try again.",
  MOONBASE_BROWSER: "Your browser could not be opened. Try again.",
  MOONBASE_NOT_OWNED: "This product is not in your account (yet).",
  MOONBASE_NO_DOWNLOAD: "There is no Mac download for this product yet.",
  MOONBASE_INVALID: "The answer from Orvane could not be verified. Nothing was changed.",
  MOONBASE_STORAGE:
    "Your sign-in could not be stored securely on this Mac. Check your account’s file permissions and try again.",
  INSTALL_HOST_RUNNING: "Save your work and close your DAW before installing. Then try again.",
  INSTALL_HOST_CHECK:
    "The Hub could not check whether a DAW is using this plugin. Close your DAW and try again.",
  INSTALL_SIGNATURE: "The developer signature could not be verified. Your previous installation was kept.",
  INSTALL_NOT_NOTARIZED: "This package is not notarized by Apple. Your previous installation was kept.",
  INSTALL_PACKAGE: "The package does not contain the expected AU and VST3 plugins. Nothing was installed.",
  INSTALL_UNSAFE_PATH: "The plugin folder could not be used safely. Your files were kept. Contact Orvane.",
  INSTALL_RECOVERY_REQUIRED: "Installation recovery needs attention. Your backup was kept. Contact Orvane.",
  INSTALL_STORAGE: "Check available disk space and folder permissions, then try installing again.",
  DOWNLOAD_CANCELLED: "Installation cancelled. Your previous installation was kept.",
  OPERATIONS_BUSY: "Another Hub operation is still finishing. Try again in a moment.",
});

export const FALLBACK_ERROR_TEXT = "We could not complete that action. Please try again.";

// The "code" of an error object; a plain text, an exception without one or anything else has none.
export function errorCode(error: unknown): unknown {
  if (typeof error === "object" && error !== null && "code" in error) {
    return (error as { code: unknown }).code;
  }
  return undefined;
}

export function errorText(error: unknown): string {
  const code = errorCode(error);
  // Own keys only, so that a code such as "constructor" cannot reach the object's prototype.
  if (typeof code === "string" && code !== "" && Object.prototype.hasOwnProperty.call(ERROR_TEXTS, code)) {
    return ERROR_TEXTS[code];
  }
  return FALLBACK_ERROR_TEXT;
}
