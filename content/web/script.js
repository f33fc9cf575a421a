document.getElementById("noMenu").addEventListener("contextmenu", (event) => {
  event.preventDefault();
});
