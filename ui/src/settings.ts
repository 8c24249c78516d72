// Values compiled into the page from the hub's build settings.

// Host name of the store the customer signs in to, shown in the sign-in text.
export const storeHost: string = __STORE_HOST__;

// HTTPS origin of the maker's public release storage, where product covers live.
export const releaseStorageOrigin: string = __RELEASE_STORAGE_ORIGIN__;
