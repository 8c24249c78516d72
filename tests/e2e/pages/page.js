// Marks the page as ready once its module ran; the end-to-end tests wait for this.
document.documentElement.dataset.ready = 'yes';
